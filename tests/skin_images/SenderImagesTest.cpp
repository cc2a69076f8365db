// The sender's images: every image its windows name, at the size the naming row
// implies, readable by Pillow and ImageMagick, keyed only where the widgets key.
#include "ImageChecks.h"

namespace {

using imagecheck::Expected;
using imagecheck::Frames;
using imagecheck::Key;
using plat::win::ResourceType;

constexpr ResourceType P = ResourceType::Png;
constexpr ResourceType B = ResourceType::Bitmap;
constexpr Key kNone = Key::None;
constexpr Key kKeyed = Key::Magenta;
constexpr Frames kPlain = Frames::Plain;
constexpr Frames kStates = Frames::States;

// What the windows need. A strip's width is the row's whole-strip width; the
// four-frame BITMAP buttons of the pages are made four frames wide (the rows
// give one frame's width there). Full-size backgrounds and the images drawn
// without the key (list rows, the slow-network notice, the offset dialog's TV)
// hold no magenta; BITMAP buttons and pictures drawn with the key have it.
const std::vector<Expected> kSenderImages = {
    // The main window's table.
    {5158, B, 238, 64, 1, kNone, kPlain, "dock background"},
    {5166, P, 60, 13, 4, kNone, kStates, "minimise button"},
    {5143, P, 60, 13, 4, kNone, kStates, "menu button"},
    {5141, P, 60, 13, 4, kNone, kStates, "exit button"},
    {5154, P, 70, 38, 1, kNone, kPlain, "logo"},
    {5164, B, 56, 21, 1, kKeyed, kPlain, "speedy track"},
    {5165, P, 140, 21, 4, kNone, kStates, "speedy knob, for videos"},
    {5144, P, 184, 46, 4, kNone, kStates, "play button"},
    {5147, P, 184, 46, 4, kNone, kStates, "stop button"},
    {5149, P, 42, 38, 1, kNone, kPlain, "laptop"},
    {5152, P, 120, 11, 4, kNone, kPlain, "connection, four animation frames"},
    {5153, P, 30, 11, 1, kNone, kPlain, "connection broken"},
    {5150, B, 42, 38, 1, kKeyed, kPlain, "router, a window-less picture"},
    {5151, P, 42, 38, 1, kNone, kPlain, "TV"},
    {5142, P, 420, 18, 4, kNone, kStates, "reconnect button"},
    // The main window's other knob image.
    {5167, P, 140, 21, 4, kNone, kStates, "speedy knob, for other applications"},
    // The page tables.
    {5094, B, 350, 222, 1, kNone, kPlain, "pages 1, 2, 19 background"},
    {5095, B, 350, 199, 1, kNone, kPlain, "pages 4-7, 13-15, 18, 25 background"},
    {5096, B, 453, 148, 1, kNone, kPlain, "message pages background"},
    {5108, B, 459, 178, 1, kNone, kPlain, "page 12 background"},
    {5109, B, 320, 86, 1, kNone, kPlain, "page 16 background"},
    {5155, B, 614, 202, 1, kNone, kPlain, "page 17 background"},
    {5156, P, 614, 202, 1, kNone, kPlain, "page 17 picture"},
    {5168, B, 515, 309, 1, kNone, kPlain, "page 21 background"},
    {5169, P, 474, 80, 1, kNone, kPlain, "page 21 picture"},
    {5159, P, 108, 21, 4, kNone, kStates, "refresh button"},
    {5163, P, 76, 29, 4, kNone, kStates, "page exit button"},
    {5162, P, 288, 23, 4, kNone, kStates, "page caption button"},
    {5171, P, 448, 23, 4, kNone, kStates, "wide caption button"},
    {5170, P, 88, 22, 4, kNone, kStates, "AP list button"},
    {5160, P, 64, 64, 1, kNone, kPlain, "information icon"},
    {5161, P, 64, 64, 1, kNone, kPlain, "warning icon"},
    {5057, B, 64, 64, 1, kKeyed, kPlain, "message icon"},
    {5093, B, 16, 16, 1, kKeyed, kPlain, "profile key button"},
    {5024, B, 76, 29, 4, kKeyed, kStates, "profile exit button (19-pixel frames)"},
    {5021, B, 288, 23, 4, kKeyed, kStates, "profile caption button (72-pixel frames)"},
    {5019, B, 108, 21, 4, kKeyed, kStates, "profile add button (27-pixel frames)"},
    {5020, B, 108, 21, 4, kKeyed, kStates, "profile subtract button (27-pixel frames)"},
    {5171, B, 448, 23, 4, kKeyed, kStates, "wide caption button of page 14"},
    // Signal icons of the access-point lists (a masked image list).
    {5098, B, 16, 16, 1, kKeyed, kPlain, "signal 0"},
    {5099, B, 16, 16, 1, kKeyed, kPlain, "signal 1"},
    {5100, B, 16, 16, 1, kKeyed, kPlain, "signal 2"},
    {5101, B, 16, 16, 1, kKeyed, kPlain, "signal 3"},
    {5102, B, 16, 16, 1, kKeyed, kPlain, "signal 4"},
    {5103, B, 16, 16, 1, kKeyed, kPlain, "signal 0, secured"},
    {5104, B, 16, 16, 1, kKeyed, kPlain, "signal 1, secured"},
    {5105, B, 16, 16, 1, kKeyed, kPlain, "signal 2, secured"},
    {5106, B, 16, 16, 1, kKeyed, kPlain, "signal 3, secured"},
    {5107, B, 16, 16, 1, kKeyed, kPlain, "signal 4, secured"},
    // The list view's rows and the scrollbar's parts.
    {5110, B, 316, 20, 1, kNone, kPlain, "selected row"},
    {5111, B, 316, 20, 1, kNone, kPlain, "even row"},
    {5112, B, 316, 20, 1, kNone, kPlain, "odd row"},
    {5120, B, 17, 17, 1, kKeyed, kPlain, "scroll down arrow"},
    {5121, B, 17, 17, 1, kKeyed, kPlain, "scroll up arrow"},
    {5124, B, 21, 9, 1, kNone, kPlain, "scrollbar background"},
    {5117, P, 17, 7, 1, kNone, kPlain, "thumb top"},
    {5118, P, 17, 100, 1, kNone, kPlain, "thumb body"},
    {5119, P, 17, 7, 1, kNone, kPlain, "thumb bottom"},
    // Other windows.
    {5174, B, 150, 40, 1, kNone, kPlain, "slow network notice"},
    {197, B, 252, 159, 1, kNone, kPlain, "offset dialog TV"},
    {128, ResourceType::Icon, 64, 64, 1, kNone, kPlain, "program icon"},
};

TEST(SenderImages, EveryNamedImageIsRegisteredAtItsSize) { imagecheck::ExpectRegistered(kSenderImages); }

TEST(SenderImages, PillowAndIdentifyReadThemAndTheyKeyOnlyWhereDrawnKeyed) {
  imagecheck::ExpectReadableByOthers(kSenderImages);
}

}  // namespace
