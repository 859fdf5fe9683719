/* Simulated USB host controller driver: makes \\.\HCD<n> for each controller
   and \\.\<hub name> for each named hub of the tree block in its Parameters
   key, and answers the hub driver's I/O controls from that tree. */
#include <ntddk.h>

#include "HcdRequests.h"

#define HCD_POOL_TAG 0x6463684Bu /* "Khcd" */

/* Per device: what it is, and the link to remove when the driver goes. */
typedef struct HcdDevice {
  /* The target tells HcdAnswer which hub this device serves and whether it answers as that hub's
     controller or as the hub itself. */
  HcdTarget target;
  UNICODE_STRING link;
  /* This is nonzero only when IoCreateSymbolicLink succeeded, so OnUnload deletes only links that
     exist. */
  int linked;
} HcdDevice;

/* HcdTreeOpen sets up g_tree from this block in DriverEntry, and hub-name links are copied from it
   at nameOffset. */
static uint8_t* g_block; /* the tree block, owned by the driver */
static HcdTree g_tree;

DRIVER_INITIALIZE DriverEntry;

/* Appends text and the decimal digits of number to s (which has room). */
static void AppendNumber(UNICODE_STRING* s, const WCHAR* text, ULONG number) {
  /* Digits come out least significant first and are then reversed. For example, 305 yields 5,0,3
     and becomes "305". The do/while makes 0 give "0", and 12 slots cover a ULONG's 10 digits. */
  WCHAR digits[12];
  UNICODE_STRING tail;
  int n = 0, i;
  RtlAppendUnicodeToString(s, text);
  do {
    digits[n++] = (WCHAR)(L'0' + number % 10);
    number /= 10;
  } while (number);
  for (i = 0; i < n / 2; ++i) {
    WCHAR c = digits[i];
    digits[i] = digits[n - 1 - i];
    digits[n - 1 - i] = c;
  }
  tail.Buffer = digits;
  tail.Length = tail.MaximumLength = (USHORT)(n * sizeof(WCHAR));
  RtlAppendUnicodeStringToString(s, &tail);
}

/* Reads value "Tree" of <service key>\Parameters into a new pool block that
   the caller frees; null when it is missing. */
static uint8_t* ReadTreeBlock(PUNICODE_STRING registryPath, ULONG* size) {
  static const WCHAR kParameters[] = L"\\Parameters";
  UNICODE_STRING keyName, valueName;
  OBJECT_ATTRIBUTES attributes;
  KEY_VALUE_PARTIAL_INFORMATION probe, *info;
  HANDLE key;
  ULONG length = 0;
  uint8_t* block = NULL;
  /* The buffer holds the registry path plus "\Parameters". The sizeof count includes that string's
     terminator, which leaves one spare WCHAR. */
  keyName.MaximumLength = (USHORT)(registryPath->Length + sizeof kParameters);
  keyName.Length = 0;
  keyName.Buffer = ExAllocatePoolWithTag(PagedPool, keyName.MaximumLength, HCD_POOL_TAG);
  if (!keyName.Buffer) return NULL;
  RtlCopyUnicodeString(&keyName, registryPath);
  RtlAppendUnicodeToString(&keyName, kParameters);
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
    ExFreePoolWithTag(keyName.Buffer, HCD_POOL_TAG);
    return NULL;
  }
  ExFreePoolWithTag(keyName.Buffer, HCD_POOL_TAG);
  RtlInitUnicodeString(&valueName, L"Tree");
  /* This call only learns the needed size in length, and its status is ignored. That size includes
     the KEY_VALUE_PARTIAL_INFORMATION header, hence the comparisons against sizeof probe. */
  ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, &probe, sizeof probe, &length);
  if (length > sizeof probe && length < HCD_TREE_MAX_SIZE + sizeof probe) {
    info = ExAllocatePoolWithTag(PagedPool, length, HCD_POOL_TAG);
    if (info) {
      if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, length, &length)) &&
          info->Type == REG_BINARY && info->DataLength > 0) {
        /* The data is copied into its own block so that info can be freed at once. A value of the
           wrong type or with zero length leaves block null. */
        block = ExAllocatePoolWithTag(NonPagedPool, info->DataLength, HCD_POOL_TAG);
        if (block) {
          RtlCopyMemory(block, info->Data, info->DataLength);
          *size = info->DataLength;
        }
      }
      ExFreePoolWithTag(info, HCD_POOL_TAG);
    }
  }
  ZwClose(key);
  return block;
}

static NTSTATUS ToStatus(HcdResult r) {
  static const NTSTATUS kStatus[] = {STATUS_SUCCESS, STATUS_UNSUCCESSFUL, STATUS_BUFFER_TOO_SMALL,
                                     STATUS_INVALID_PARAMETER, STATUS_INVALID_DEVICE_REQUEST};
  /* HcdResult values map by position. Any value past the table, or one that turns negative and so
     becomes large after the unsigned cast, becomes STATUS_UNSUCCESSFUL. */
  return (unsigned)r < sizeof kStatus / sizeof kStatus[0] ? kStatus[r] : STATUS_UNSUCCESSFUL;
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  /* For buffered I/O, Information is the number of bytes that are copied back from SystemBuffer to
     the caller. */
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Create, cleanup and close all succeed, and no state is kept per handle. */
static NTSTATUS NTAPI OnOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  UNREFERENCED_PARAMETER(device);
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI OnDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  HcdDevice* self = device->DeviceExtension;
  uint32_t written = 0;
  /* With DO_BUFFERED_IO, one SystemBuffer holds the input and receives the output. HcdAnswer gets
     both lengths and reports in written how many bytes it filled. */
  HcdResult r = HcdAnswer(&g_tree, self->target, stack->Parameters.DeviceIoControl.IoControlCode,
                          irp->AssociatedIrp.SystemBuffer,
                          stack->Parameters.DeviceIoControl.InputBufferLength,
                          stack->Parameters.DeviceIoControl.OutputBufferLength, &written);
  return Complete(irp, ToStatus(r), written);
}

/* Makes device \Device\KaviHcd<number> linked as \DosDevices\<linkName>. A
   failed link leaves the device unlinked (unreachable), and is logged. */
static void AddDevice(PDRIVER_OBJECT driver, HcdTarget target, ULONG number,
                      const uint8_t* linkName, ULONG linkChars) {
  static const WCHAR kLinkPrefix[] = L"\\DosDevices\\";
  WCHAR nameBuffer[40];
  UNICODE_STRING name;
  PDEVICE_OBJECT device;
  HcdDevice* self;
  /* The prefix's terminator adds one spare WCHAR. For example, the link "HCD0" needs 26 bytes for
     "\DosDevices\" and its NUL, plus 8, giving 34. */
  ULONG linkBytes = sizeof kLinkPrefix + linkChars * sizeof(WCHAR);
  /* The buffer has 40 WCHARs: "\Device\KaviHcd" takes 15 and the number at most 10. */
  RtlInitEmptyUnicodeString(&name, nameBuffer, sizeof nameBuffer);
  AppendNumber(&name, L"\\Device\\KaviHcd", number);
  if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(HcdDevice), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device))) {
    DbgPrint("kavihcd: cannot create device %wZ\n", &name);
    return;
  }
  self = device->DeviceExtension;
  /* The extension is zeroed so that OnUnload sees linked 0 and a null Buffer on devices whose link
     was never made. */
  RtlZeroMemory(self, sizeof *self);
  self->target = target;
  device->Flags |= DO_BUFFERED_IO;
  /* The device can be opened only once DO_DEVICE_INITIALIZING is cleared. */
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  /* UNICODE_STRING lengths are USHORT, so a longer link cannot be described. */
  if (linkBytes > 0xFFFF) return;
  self->link.Buffer = ExAllocatePoolWithTag(NonPagedPool, linkBytes, HCD_POOL_TAG);
  if (!self->link.Buffer) return;
  self->link.MaximumLength = (USHORT)linkBytes;
  RtlAppendUnicodeToString(&self->link, kLinkPrefix);
  /* The name is copied as raw bytes because names in the block carry no terminator, and Length is
     then advanced by hand. */
  RtlCopyMemory((uint8_t*)self->link.Buffer + self->link.Length, linkName, linkChars * sizeof(WCHAR));
  self->link.Length = (USHORT)(self->link.Length + linkChars * sizeof(WCHAR));
  self->linked = NT_SUCCESS(IoCreateSymbolicLink(&self->link, &name));
  if (!self->linked) DbgPrint("kavihcd: cannot create link %wZ\n", &self->link);
}

static VOID NTAPI OnUnload(PDRIVER_OBJECT driver) {
  PDEVICE_OBJECT device = driver->DeviceObject;
  while (device) {
    /* Next is read first because IoDeleteDevice removes the device and its extension. */
    PDEVICE_OBJECT next = device->NextDevice;
    HcdDevice* self = device->DeviceExtension;
    if (self->linked) IoDeleteSymbolicLink(&self->link);
    if (self->link.Buffer) ExFreePoolWithTag(self->link.Buffer, HCD_POOL_TAG);
    IoDeleteDevice(device);
    device = next;
  }
  /* The block is freed only after every device is gone. */
  if (g_block) ExFreePoolWithTag(g_block, HCD_POOL_TAG);
  g_block = NULL;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  ULONG size = 0, i, number = 0;
  driver->MajorFunction[IRP_MJ_CREATE] = OnOpenClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = OnOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = OnOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = OnDeviceControl;
  driver->DriverUnload = OnUnload;
  g_block = ReadTreeBlock(registryPath, &size);
  /* A missing or unreadable block still returns success, but no device is created. */
  if (!g_block || !HcdTreeOpen(&g_tree, g_block, size)) {
    /* Loaded, but with no controller: nothing answers, as on a machine
       without USB. */
    DbgPrint("kavihcd: no usable tree in %wZ\\Parameters\n", registryPath);
    if (g_block) ExFreePoolWithTag(g_block, HCD_POOL_TAG);
    g_block = NULL;
    return STATUS_SUCCESS;
  }
  /* Device numbers run on across both kinds. For example, a hub with controller 0 and a name gets
     KaviHcd0 linked as HCD0 and KaviHcd1 linked under its name, and the next named hub gets
     KaviHcd2. */
  for (i = 0; i < g_tree.header->hubCount; ++i) {
    const HcdHubRecord* hub = &g_tree.hubs[i];
    HcdTarget target;
    target.hub = i;
    if (hub->controller != HCD_NONE) {
      static const WCHAR kHcd[] = L"HCD0";
      WCHAR link[4];
      /* Only 4 WCHARs are copied, so the link has no terminator, and the fourth is replaced by the
         controller digit. For example, controller 2 gives "HCD2". */
      RtlCopyMemory(link, kHcd, sizeof link);
      link[3] = (WCHAR)(L'0' + hub->controller);
      /* The same hub index can have two devices; isController decides whether code 0x220408
         answers as root hub name or as node information. */
      target.isController = 1;
      AddDevice(driver, target, number++, (const uint8_t*)link, 4);
    }
    if (hub->nameChars > 0) {
      target.isController = 0;
      /* The name is read in place from the block at the hub's nameOffset, which counts from the
         block start. */
      AddDevice(driver, target, number++, g_block + hub->nameOffset, hub->nameChars);
    }
  }
  DbgPrint("kavihcd: %lu hubs, %lu devices\n", (unsigned long)g_tree.header->hubCount, number);
  return STATUS_SUCCESS;
}
