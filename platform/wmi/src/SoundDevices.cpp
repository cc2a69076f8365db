// Win32_SoundDevice: the ALSA cards, from /proc/asound/cards or, without it,
// from /sys/class/sound.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "SystemTree.h"

namespace plat::wmi::detail {

namespace {

struct Card {
  int number = 0;
  std::string id;
  std::string shortName;
  std::string longName;
};

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" and, on the next line,
// the long name; " --- no soundcards ---" when there are none.
std::vector<Card> ParseProcCards(const std::string& text) {
  std::vector<Card> cards;
  size_t pos = 0;
  Card* last = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (!std::isdigit(static_cast<unsigned char>(trimmed[0]))) {
      if (last != nullptr && last->longName.empty()) last->longName = trimmed;
      continue;
    }
    last = nullptr;
    size_t open = trimmed.find('[');
    size_t close = trimmed.find("]:", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    Card card;
    card.number = std::atoi(trimmed.c_str());
    card.id = Trim(trimmed.substr(open + 1, close - open - 1));
    std::string rest = trimmed.substr(close + 2);
    size_t dash = rest.find(" - ");
    card.shortName = Trim(dash == std::string::npos ? rest : rest.substr(dash + 3));
    if (card.shortName.empty()) card.shortName = card.id;
    cards.push_back(card);
    last = &cards.back();
  }
  return cards;
}

// Card folders "card0", "card1", ... of the sound class.
HResult SysfsCards(const SystemTree& tree, std::vector<Card>& cards) {
  std::error_code ec;
  fs::directory_iterator it(tree.Path("sys/class/sound"), ec);
  if (ec) return ec.value() == ENOENT ? kOk : StatusFromErrno(ec.value());
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < 5 || name.compare(0, 4, "card") != 0) continue;
    if (!std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    Card card;
    card.number = std::atoi(name.c_str() + 4);
    if (Failed(ReadFirstLine(it->path() / "id", card.id)) || card.id.empty()) card.id = name;
    card.shortName = card.id;
    cards.push_back(card);
  }
  return kOk;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

HResult SoundDeviceInstances(const SystemTree& tree, ObjectSet& out) {
  std::vector<Card> cards;
  std::string procCards;
  HResult status = ReadWholeFile(tree.Path("proc/asound/cards"), procCards);
  if (!Failed(status)) {
    cards = ParseProcCards(ValidUtf8(procCards));
  } else if (status == kNotFound) {
    status = SysfsCards(tree, cards);
    if (Failed(status)) return status;
  } else {
    return status;
  }
  std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.number < b.number; });

  std::string host;
  HResult hostStatus = tree.HostName(host);

  for (const Card& card : cards) {
    const std::string cardName = "card" + std::to_string(card.number);
    std::error_code ec;
    fs::path deviceDir = fs::canonical(tree.Path("sys/class/sound/" + cardName + "/device"), ec);
    std::string bus = ec ? std::string() : BusOf(deviceDir);

    // A device id in the manner of a Plug and Play id: the bus, then the device.
    std::string deviceId = bus.empty() ? "SOUND\\" + cardName : Upper(bus) + "\\" + deviceDir.filename().string();
    std::optional<std::string> vendor;
    if (!bus.empty()) vendor = DescribeDevice(tree, deviceDir, bus).vendor;

    Object sound("Win32_SoundDevice");
    sound.Set("Caption", Variant::String(card.shortName));
    sound.Set("CreationClassName", Variant::String("Win32_SoundDevice"));
    sound.Set("Description", Variant::String(card.longName.empty() ? card.shortName : card.longName));
    sound.Set("DeviceID", Variant::String(ValidUtf8(deviceId)));
    sound.Set("InstallDate", Variant::Null());
    sound.Set("Manufacturer", vendor ? Variant::String(*vendor) : Variant::Null());
    sound.Set("Name", Variant::String(card.shortName));
    sound.Set("ProductName", Variant::String(card.shortName));
    sound.Set("SystemCreationClassName", Variant::String("Win32_ComputerSystem"));
    if (Failed(hostStatus)) sound.SetUnreadable("SystemName", hostStatus);
    else sound.Set("SystemName", Variant::String(host));
    out.push_back(std::move(sound));
  }
  return kOk;
}

}  // namespace plat::wmi::detail
