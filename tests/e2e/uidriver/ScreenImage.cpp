// Screen capture and a small PNG writer (zlib stream with fixed Huffman codes).
#include "ScreenImage.h"

#include <cstdio>
#include <utility>

namespace uidriver {

Image CaptureScreen(const RECT& r) {
  Image img;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return img;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    if (BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT)) {
      GdiFlush();
      img.width = w;
      img.height = h;
      const uint32_t* p = static_cast<const uint32_t*>(bits);
      img.pixels.assign(p, p + static_cast<size_t>(w) * h);
      for (uint32_t& px : img.pixels) px &= 0x00FFFFFF;
    }
    SelectObject(mem, old);
  }
  if (dib) DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return img;
}

Image CaptureWindow(HWND hwnd, const std::vector<HWND>& above, bool settle) {
  std::vector<HWND> order{hwnd};
  order.insert(order.end(), above.begin(), above.end());
  for (HWND w : order) {
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Have the owner process repaint what the raise uncovered before reading.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return Image{};
  for (HWND w : above) {
    RECT a;
    if (GetWindowRect(w, &a)) UnionRect(&r, &r, &a);
  }
  // Painting happens in the other process: take the picture once two reads
  // in a row agree (a moving progress bar may never settle; then the last).
  Image last = CaptureScreen(r);
  for (int i = 0; settle && i < 20; ++i) {
    Sleep(50);
    Image next = CaptureScreen(r);
    bool same = next.pixels == last.pixels;
    last = std::move(next);
    if (same) break;
  }
  return last;
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Deflate bit writer: Huffman codes go most significant bit first, all other
// fields least significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::vector<uint8_t> Finish() {
    if (used_) out_.push_back(cur_);
    used_ = 0;
    cur_ = 0;
    return out_;
  }

 private:
  void Bit(uint32_t b) {
    cur_ |= static_cast<uint8_t>(b << used_);
    if (++used_ == 8) {
      out_.push_back(cur_);
      used_ = 0;
      cur_ = 0;
    }
  }
  std::vector<uint8_t> out_;
  uint8_t cur_ = 0;
  int used_ = 0;
};

void Literal(BitWriter& bw, int v) {
  if (v < 144)
    bw.Code(0x30 + v, 8);
  else if (v < 256)
    bw.Code(0x190 + (v - 144), 9);
  else if (v < 280)
    bw.Code(v - 256, 7);
  else
    bw.Code(0xC0 + (v - 280), 8);
}

// A match of len (3..258) bytes at distance 1: a run of the previous byte.
void RunOfPrevious(BitWriter& bw, int len) {
  static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int i = 28;
  while (base[i] > len) --i;
  Literal(bw, 257 + i);
  bw.Bits(len - base[i], extra[i]);
  bw.Code(0, 5);  // distance code 0: distance 1
}

// One fixed-Huffman block; runs of a repeated byte become distance-1 matches,
// which is what flat screen areas turn into after the "up" filter.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  BitWriter bw;
  bw.Bits(1, 1);  // final block
  bw.Bits(1, 2);  // fixed Huffman codes
  size_t i = 0;
  while (i < raw.size()) {
    Literal(bw, raw[i]);
    size_t run = 0;
    while (i + 1 + run < raw.size() && raw[i + 1 + run] == raw[i] && run < 258) ++run;
    i += 1;
    if (run >= 3) {
      RunOfPrevious(bw, static_cast<int>(run));
      i += run;
    }
  }
  Literal(bw, 256);
  return bw.Finish();
}

void Be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

void Chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
  Be32(file, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file.insert(file.end(), body.begin(), body.end());
  Be32(file, Crc32(body.data(), body.size()));
}

}  // namespace

bool WritePng(const std::wstring& path, const Image& img) {
  if (img.width <= 0 || img.height <= 0) return false;
  // Each row: filter "up" (2), then R, G, B minus the same byte of the row above.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(img.height) * (img.width * 3 + 1));
  for (int y = 0; y < img.height; ++y) {
    raw.push_back(2);
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = img.At(x, y), up = y ? img.At(x, y - 1) : 0;
      for (int s = 16; s >= 0; s -= 8)
        raw.push_back(static_cast<uint8_t>(((p >> s) & 0xFF) - ((up >> s) & 0xFF)));
    }
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  std::vector<uint8_t> body = Deflate(raw);
  z.insert(z.end(), body.begin(), body.end());
  Be32(z, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, static_cast<uint32_t>(img.width));
  Be32(ihdr, static_cast<uint32_t>(img.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filters, no interlace
  Chunk(file, "IHDR", ihdr);
  Chunk(file, "IDAT", z);
  Chunk(file, "IEND", {});
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  return fclose(f) == 0 && ok;
}

}  // namespace uidriver
