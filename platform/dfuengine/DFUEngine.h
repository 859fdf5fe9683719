// Class interface of the simulated DFU engine library DFUEngine.dll: the engine
// object, its status/activity/result/notification classes and its string types.
#pragma once

#include <stdint.h>

#ifdef DFUENGINE_BUILD
#define DFUENGINE_API __declspec(dllexport)
#else
#define DFUENGINE_API __declspec(dllimport)
#endif

// Wide, zero-terminated text owned by the string.
class DFUENGINE_API CStringX {
 public:
  CStringX();
  CStringX(const wchar_t* text);  // copies text; null gives the empty string
  CStringX(const CStringX& other);
  CStringX& operator=(const CStringX& other);
  ~CStringX();
  operator const wchar_t*() const;  // never null; valid while the string lives

 private:
  wchar_t* text_;
};

// Singly linked list of strings, walked by position.
class DFUENGINE_API CStringListX {
 public:
  struct Node;
  // Marks one element; converts to a pointer to it, null past the end.
  class DFUENGINE_API POSITION {
   public:
    POSITION();
    operator CStringX*() const;

   private:
    friend class CStringListX;
    Node* node_;
  };

  CStringListX();
  ~CStringListX();
  POSITION GetHeadPosition() const;
  // The string at pos; moves pos on to the next one. pos must yield a string.
  CStringX& GetNext(POSITION& pos) const;
  void AddTail(const CStringX& text);
  int GetCount() const;

 private:
  CStringListX(const CStringListX&);             // not copyable
  CStringListX& operator=(const CStringListX&);  // not copyable
  Node* head_;
  Node* tail_;
  int count_;
};

class DFUENGINE_API DFUEngine {
 public:
  // Step of the engine's work that an activity describes.
  enum Operation : int32_t {
    ready, reconfigure_connect, reconfigure_start_runtime, reconfigure_start_dfu,
    reconfigure_checking, upload_prepare, upload_progress, upload_verify,
    download_prepare, download_progress, download_verify, manifest_start_runtime,
    manifest_retry_runtime, manifest_fail, recover_clean_up, recover_fail,
  };

  // Outcome of an activity; 0 is success.
  enum ResultCode : int32_t {
    success, aborted, fail_unknown, fail_unimplemented, fail_os, fail_exception,
    fail_no_transport, fail_no_upload, fail_no_download,
    fail_file_create, fail_file_open, fail_file_short, fail_file_suffix, fail_file_read,
    fail_file_crc, fail_file_vendor, fail_file_product,
    fail_reply_short, fail_reply_long,
    fail_dfu_target, fail_dfu_file, fail_dfu_write, fail_dfu_erase, fail_dfu_check_erased,
    fail_dfu_prog, fail_dfu_verify, fail_dfu_address, fail_dfu_not_done, fail_dfu_firmware,
    fail_dfu_vendor_num, fail_dfu_vendor_str, fail_dfu_usbr, fail_dfu_por, fail_dfu_unknown,
    fail_dfu_stalledpkt,
    fail_usb_open, fail_usb_id, fail_usb_desc_short, fail_usb_desc_long, fail_usb_desc_bad,
    fail_usb_no_dfu, fail_usb_none, fail_usb_ps_read, fail_usb_buffer,
    fail_hci_unknown_cmd, fail_hci_no_connection, fail_hci_hardware_fail,
    fail_hci_page_timeout, fail_hci_auth_fail, fail_hci_err_key_missing,
    fail_hci_memory_full, fail_hci_connect_timeout, fail_hci_max_connect, fail_hci_max_sco,
    fail_hci_acl_exists, fail_hci_cmd_disallowed, fail_hci_host_rej_resource,
    fail_hci_host_rej_security, fail_hci_host_rej_personal, fail_hci_host_timeout,
    fail_hci_unsupported, fail_hci_invalid_params, fail_hci_term_user,
    fail_hci_term_resource, fail_hci_term_off, fail_hci_term_local, fail_hci_repeated,
    fail_hci_no_pairing, fail_hci_lmp_unknown, fail_hci_unsupported_rem,
    fail_hci_sco_offset, fail_hci_sco_interval, fail_hci_sco_air_mode, fail_hci_lmp_invalid,
    fail_hci_unspecified, fail_hci_lmp_unsupported, fail_hci_role_change,
    fail_hci_lmp_timeout, fail_hci_lmp_error, fail_hci_lmp_not_allowed, fail_hci_unknown,
    fail_mode_no_dfu, fail_mode_not_idle, fail_mode_not_dnload_busy,
    fail_mode_not_dnload_idle, fail_mode_not_manifest,
    fail_com_open, fail_com_start, fail_com_connect, fail_com_none, fail_com_fail,
    fail_com_timeout, fail_com_timeout_tx, fail_com_timeout_rx, fail_com_short,
    fail_com_long, fail_com_buffer, fail_com_mismatched,
    fail_bccmd_no_such_varid, fail_bccmd_too_big, fail_bccmd_no_value, fail_bccmd_bad_req,
    fail_bccmd_no_access, fail_bccmd_read_only, fail_bccmd_write_only, fail_bccmd_error,
    fail_bccmd_permission_denied, fail_bccmd_unknown,
    fail_btw_error, fail_btw_not_suppored, fail_btw_busy, fail_btw_file, fail_btw_download,
    fail_btw_system, fail_btw_vendor, fail_btw_start_dfu, fail_btw_status_short,
    fail_btw_status_long,
  };

  // Finer step below an operation (transport set-up, download processing).
  enum SubOperation : int32_t {
    no_sub_operation, transport_bcsp_passive_le, transport_bcsp_active_le,
    transport_bcsp_no_le, transport_h4, transport_usb_wait, transport_usb_open,
    transport_usb_check, transport_established, download_processing,
  };

  // Outcome of an activity, handed out by value; the holder releases it.
  class DFUENGINE_API Result {
   public:
    explicit Result(ResultCode code);
    Result(const Result& other);
    Result& operator=(const Result& other);
    ~Result();
    ResultCode GetCode() const;

   private:
    ResultCode code_;
  };

  // What the engine is doing (or last did).
  class DFUENGINE_API Activity {
   public:
    Activity();
    Activity(Operation operation, int32_t bytesDone, int32_t bytesTotal, ResultCode result,
             SubOperation subOperation);
    Operation GetOperation() const;
    int32_t GetBytesDone() const;
    int32_t GetBytesTotal() const;
    Result GetResult() const;
    SubOperation GetSubOperation() const;

   private:
    Operation operation_;
    int32_t bytesDone_;
    int32_t bytesTotal_;
    ResultCode result_;
    SubOperation subOperation_;
  };

  // Values of Status::state.
  enum State : int32_t { state_idle, state_busy, state_complete };
  // Values of Status::phase.
  enum Phase : int32_t { phase_none, phase_reconfigure, phase_download, phase_manifest, phase_upload };

  // Snapshot of the engine; the layout is fixed (percent is the sixth word,
  // the activity follows it).
  struct DFUENGINE_API Status {
    Status();
    ~Status();
    int32_t state;      // State
    int32_t phase;      // Phase of the running or last phase
    uint32_t sequence;  // notifications sent by this engine so far
    uint32_t elapsedMs; // time since the phase started
    int32_t device;     // list index of the open device, -1 when none
    int32_t percent;    // 0..100 through the phase
    Activity activity;
  };

  // Receiver of the engine's notifications; the engine keeps the pointer
  // without owning the object and calls it on its own thread.
  class DFUENGINE_API Callback {
   public:
    virtual ~Callback();
    // event: the engine's notification number (Status::sequence of the status).
    virtual void OnNotify(int32_t event, const Status& status);
    virtual void OnProgress(int32_t event, const Status& status);
    virtual void OnComplete(int32_t event, const Status& status);
  };

  DFUEngine();
  ~DFUEngine();  // stops and joins a running phase first; sends nothing more

  bool CreateUSB(const wchar_t* deviceName);
  bool StartReconfigure(bool first, bool second, const wchar_t* path);
  bool StartDownload(const wchar_t* path);
  bool StartUpload(const wchar_t* path);
  bool StartManifest();
  void SetCallback(Callback* callback);
  void GetStatus(Status& status) const;

  static void InitDLL();
  // Appends one string per DFU device; returns how many were appended.
  static int GetUSBDeviceNames(CStringListX& names);
  // Verdict on a DFU file; sets the description and vendor id, product id and
  // device release of its suffix (zeros when the file has no suffix).
  static bool IsDFUFileValid(const wchar_t* path, CStringX& description, unsigned& vendor,
                             unsigned& product, unsigned& release);

 private:
  DFUEngine(const DFUEngine&);             // not copyable
  DFUEngine& operator=(const DFUEngine&);  // not copyable
  struct Impl;
  Impl* impl_;
};
