#pragma once
// What a receiver can do, judged from its protocol version (from its
// announcement) and its two feature-flag bytes (from its capability record).
//
// Receivers of version 0x115 and 0x116 predate the flag bytes: they have
// features 0x01 and 0x02 (0x116 also 0x04) whatever the bytes say; below 0x115
// a receiver has none; from 0x117 on the bytes decide.
#include <cstdint>

namespace zep {

// The first version whose feature-flag bytes are meaningful.
constexpr uint16_t kFlagBytesVersion = 0x117;

struct ReceiverFeatures {
  uint16_t version = 0;
  uint8_t fbf = 0;
  uint8_t fbf2 = 0;

  bool AtLeast(uint16_t v) const { return version >= v; }
  bool Flag(uint8_t bit) const { return version >= kFlagBytesVersion && (fbf & bit) != 0; }
  bool Flag2(uint8_t bit) const { return version >= kFlagBytesVersion && (fbf2 & bit) != 0; }

  bool IsVersion111() const { return AtLeast(0x111); }
  bool IsVersion112() const { return AtLeast(0x112); }
  bool IsVersion113() const { return AtLeast(0x113); }
  bool HasFbf01() const { return (version >= 0x115 && version < kFlagBytesVersion) || Flag(0x01); }
  bool HasFbf02() const { return (version >= 0x115 && version < kFlagBytesVersion) || Flag(0x02); }
  bool HasFbf04() const { return version == 0x116 || Flag(0x04); }
  bool HasFbf08() const { return Flag(0x08); }
  bool HasFbf10() const { return Flag(0x10); }
  bool HasFbf20() const { return Flag(0x20); }
  bool HasFbf40() const { return Flag(0x40); }
  bool HasFbf80() const { return Flag(0x80); }
  bool HasFbf2_04() const { return Flag2(0x04); }
  bool HasFbf2_08() const { return Flag2(0x08); }
  bool IsVersion119() const { return AtLeast(0x119); }
  bool CanEnlarge() const { return IsVersion119() ? HasFbf08() && !Flag2(0x02) : HasFbf08(); }
  bool IsVersion11A() const { return AtLeast(0x11A); }
  bool IsVersion11B() const { return AtLeast(0x11B); }
  bool IsVersion11C() const { return AtLeast(0x11C); }
  bool IsVersion11D() const { return AtLeast(0x11D); }
  bool IsVersion11E() const { return AtLeast(0x11E); }
  bool IsVersion11F() const { return AtLeast(0x11F); }
  bool IsVersion120() const { return AtLeast(0x120); }
  bool IsVersion121() const { return AtLeast(0x121); }

  // What the sender may ask of a receiver, each judged here once.
  // The image start that the receiver acknowledges (request 0x8C, not 0x86).
  bool AcksImageStart() const { return IsVersion111(); }
  // Sound files go as an audio request, which can say a window comes beside them.
  bool TakesAudioRequest() const { return IsVersion112(); }
  // The capture window is projected while the receiver plays a sound file.
  bool ShowsWindowBesideSound() const { return IsVersion113(); }
  // The image channel opens with the receiver's greeting.
  bool GreetsOnImageChannel() const { return IsVersion11A(); }
  // The receiver keeps a pre-buffer time for the projection.
  bool TakesPreBufTime() const { return IsVersion11B(); }
  // The image channel's first bytes name the sender by the command channel's key.
  bool TakesSenderId() const { return IsVersion11C(); }
  // Messages can be forwarded through the receiver.
  bool ForwardsMessages() const { return IsVersion11F(); }
  // With a pre-buffer, the pointer is sent at the receiver's own frame rate.
  bool PacesPointerByPreBuffer() const { return IsVersion120(); }
  // The network quality can be had while a pre-buffer is in use.
  bool RatesNetworkWithPreBuffer() const { return IsVersion121(); }

  // The pre-buffer time the client keeps and sends: only receivers of 0x11B
  // on take one, older ones get 0.
  int PreBufTime(uint16_t storedMs) const { return TakesPreBufTime() ? storedMs : 0; }
  // Base of the image acknowledgement window, from the pre-buffer time p that
  // PreBufTime gives: 0 for 0, else p / 70 from 0x121 on, p / 10 before.
  int PreBufWindow(int preBufTimeMs) const {
    if (preBufTimeMs == 0) return 0;
    return IsVersion121() ? preBufTimeMs / 70 : preBufTimeMs / 10;
  }
};

}  // namespace zep
