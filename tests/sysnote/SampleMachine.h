#pragma once
// A sample machine for the fixture tree: a distribution, a kernel, an id
// database, five bound devices (one more unbound) and zero, one or two sound cards.
#include <string>

#include "FixtureTree.h"

inline constexpr const char* kSampleOsRelease =
    "# written for the tests\n"
    "NAME=\"Testix GNU/Linux\"\n"
    "PRETTY_NAME=\"Testix \\\"Q\xC3\xBC" "ick\\\" 1.0 \\$beta\"\n"
    "VERSION_ID=1.0\n"
    "VENDOR_NAME='Testix Project'\n";

inline void BuildSampleMachine(const FixtureTree& tree, int soundCards) {
  tree.OsRelease(kSampleOsRelease);
  tree.Kernel("6.1.0-test", "benchbox");
  tree.File("usr/share/misc/pci.ids",
            "# pci.ids for the tests\n"
            "8086  Intel Corporation\n"
            "\ta170  Sunrise Point-H HD Audio\n"
            "\t\t1028 06d6  A subsystem name\n"
            "10ec  Realtek Semiconductor Co., Ltd.\n"
            "C 04  Multimedia controller\n"
            "\t03  Audio device\n");

  tree.Device("pci", "pci0000:00/0000:00:00.0", "", "", {{"vendor", "0x8086\n"}, {"device", "0x1234\n"}});
  tree.Device("pci", "pci0000:00/0000:00:02.0", "i915", "", {{"vendor", "0x1b36\n"}, {"device", "0x0100\n"}});
  tree.Device("pci", "pci0000:00/0000:00:1f.3", "snd_hda_intel", "snd_hda_intel",
              {{"vendor", "0x8086\n"}, {"device", "0xa170\n"}});
  const std::string usbDevice = "pci0000:00/0000:00:14.0/usb1/1-2";
  tree.Device("usb", usbDevice, "usb", "usbcore",
              {{"idVendor", "0d8c\n"},
               {"idProduct", "0014\n"},
               {"manufacturer", "C-Media Electronics Inc.\n"},
               {"product", "USB Audio Device\n"}});
  tree.Device("usb", usbDevice + "/1-2:1.0", "snd-usb-audio", "snd_usb_audio");
  tree.ModuleVersion("snd_usb_audio", "2.5-fixture");
  tree.Device("usb", "pci0000:00/0000:00:14.0/usb1/1-3", "usb", "usbcore",
              {{"idVendor", "1234\n"}, {"idProduct", "5678\n"}, {"product", "Bad\xFF Name\n"}});

  if (soundCards == 0) {
    tree.File("proc/asound/cards", "--- no soundcards ---\n");
    return;
  }
  std::string cards =
      " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
      "                      HDA Intel PCH at 0xf7f10000 irq 32\n";
  tree.SoundCard(0, "PCH", "pci0000:00/0000:00:1f.3");
  if (soundCards > 1) {
    cards +=
        " 1 [Device         ]: USB-Audio - USB Audio Device\n"
        "                      C-Media Electronics Inc. USB Audio Device at usb-0000:00:14.0-2, full speed\n";
    tree.SoundCard(1, "Device", usbDevice + "/1-2:1.0");
  }
  tree.File("proc/asound/cards", cards);
}
