#include "MirrorDriverApi.h"

#include <atomic>
#include <cstring>

#include "platform/win/OsVersion.h"

namespace {

std::atomic<plat::user32::EnumDisplayDevicesAFn> g_enumDisplayDevices{&plat::user32::EnumDisplayDevicesA};

constexpr int32_t kOsXpSp1 = 9;
constexpr int32_t kOsXpSp23 = 11;
constexpr int32_t kOsVista = 13;
constexpr int32_t kOsSeven = 14;
// The display the Windows 7 driver always takes.
constexpr int kSevenMirrorDisplay = 2;

template <typename T>
void BindOne(plat::win::ModuleHandle module, const char* name, T& out) {
  out = reinterpret_cast<T>(plat::win::GetProcAddress(module, name));
}

}  // namespace

MirrorDriverApi::~MirrorDriverApi() {
  if (m_hModule != nullptr) plat::win::FreeLibrary(m_hModule);
}

bool MirrorDriverApi::DetectOs(int32_t& code) {
  code = 0;
  plat::win::OsVersionInfo v;
  if (!plat::win::GetVersionEx(v)) return true;
  if (v.platformId == 0) {
    code = 1;  // Win32s
  } else if (v.platformId == 1) {
    code = v.minor == 0 ? 2 : v.minor == 10 ? 3 : v.minor == 90 ? 4 : 0;
  } else if (v.major == 5) {
    switch (v.minor) {
      case 0: code = 6; break;
      case 1:
        code = v.servicePack == L"Service Pack 1" ? kOsXpSp1
               : (v.servicePack == L"Service Pack 2" || v.servicePack == L"Service Pack 3") ? kOsXpSp23
                                                                                           : 0;
        break;
      case 2: code = 7; break;
      case 3: code = 8; break;
      default: return false;
    }
  } else if (v.major == 6) {
    code = v.minor == 0 ? kOsVista : v.minor == 1 ? kOsSeven : 0;
  } else {
    code = 5;
  }
  return true;
}

bool MirrorDriverApi::Load(const std::string& programFolder) {
  const char* name = nullptr;
  if (m_nOsKind >= kOsXpSp1 && m_nOsKind <= kOsXpSp23) name = "OrnXP.dll";
  else if (m_nOsKind == kOsVista) name = "OrnVista.dll";
  else if (m_nOsKind == kOsSeven) name = "OrnWin7.dll";
  if (name == nullptr) return false;
  if (m_hModule != nullptr) plat::win::FreeLibrary(m_hModule);
  m_hModule = plat::win::LoadLibraryFromFolder(programFolder, name);
  return m_hModule != nullptr;
}

void MirrorDriverApi::Bind() {
  if (m_hModule == nullptr) return;
  if (m_nOsKind >= kOsXpSp1 && m_nOsKind <= kOsXpSp23) {
    BindOne(m_hModule, "DeactivateMDriver", m_pXpDeactivate);
    BindOne(m_hModule, "ActivateMDriver", m_pXpActivate);
    BindOne(m_hModule, "DetectMDriver", m_pXpDetect);
    BindOne(m_hModule, "SetBitCount", m_pXpSetBitCount);
    BindOne(m_hModule, "InstanceToDeviceName", m_pXpInstanceToDeviceName);
    BindOne(m_hModule, "SetDisplayMode", m_pXpSetDisplayMode);
  } else if (m_nOsKind == kOsVista) {
    BindOne(m_hModule, "DeactivateMDriver", m_pDeactivate);
    BindOne(m_hModule, "ActivateMDriver", m_pActivate);
    BindOne(m_hModule, "DetectMDriver", m_pDetect);
    BindOne(m_hModule, "SetBitCount", m_pSetBitCount);
    BindOne(m_hModule, "InstanceToDeviceName", m_pInstanceToDeviceName);
    BindOne(m_hModule, "SetDisplayMode", m_pSetDisplayMode);
  } else if (m_nOsKind == kOsSeven) {
    BindOne(m_hModule, "DeactivateMDriver", m_pDeactivate);
    BindOne(m_hModule, "ActivateMDriver", m_pActivate);
    BindOne(m_hModule, "GetMonitorCounts", m_pGetMonitorCounts);
  }
}

void MirrorDriverApi::Initialise(const std::string& programFolder) {
  DetectOs(m_nOsKind);
  if (m_nOsKind >= kOsXpSp1 && m_nOsKind <= kOsSeven && Load(programFolder)) Bind();
}

int MirrorDriverApi::FindMirrorDisplay() {
  const char* text = nullptr;
  if (m_nOsKind >= kOsXpSp1 && m_nOsKind <= kOsXpSp23) {
    if (m_pXpInstanceToDeviceName == nullptr) return -1;
    text = m_pXpInstanceToDeviceName(0);
  } else if (m_nOsKind == kOsVista) {
    if (m_pInstanceToDeviceName == nullptr) return -1;
    text = m_pInstanceToDeviceName();
  } else if (m_nOsKind == kOsSeven) {
    return kSevenMirrorDisplay;
  } else {
    return -2;
  }
  if (text == nullptr) return -3;
  return FindDisplayDeviceIndex(text);
}

int MirrorDriverApi::FindDisplayDeviceIndex(const char* text) {
  plat::user32::EnumDisplayDevicesAFn enumerate = g_enumDisplayDevices.load();
  if (enumerate == nullptr || text == nullptr) return 0;
  for (uint32_t i = 0;; ++i) {
    plat::user32::DisplayDeviceA dd;
    if (!enumerate(nullptr, i, &dd, 0)) return 0;
    if (std::strncmp(dd.DeviceString, text, sizeof dd.DeviceString) == 0) return static_cast<int>(i) + 1;
  }
}

void MirrorDriverApi::SetDisplayDeviceEnumerator(plat::user32::EnumDisplayDevicesAFn fn) { g_enumDisplayDevices = fn; }
