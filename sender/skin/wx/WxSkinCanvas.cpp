#include "WxSkinCanvas.h"

#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/mstream.h>

#include <cmath>

#include "SkinMath.h"

namespace {

constexpr unsigned char kKeyRed = 0xFF, kKeyGreen = 0x00, kKeyBlue = 0xFF;

wxColour ColourOf(Argb argb) {
  return wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

bool IsMagenta(Argb key) { return (key & 0xFFFFFF) == (kSkinColourKey & 0xFFFFFF); }

wxBitmap WithMaskFor(const wxImage& image, Argb key) {
  wxImage copy = image;
  copy.SetMaskColour((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
  return wxBitmap(copy);
}

std::unique_ptr<SkinBitmap> Decode(const uint8_t* data, size_t size, wxBitmapType type, bool keyed) {
  if (data == nullptr || size == 0) return nullptr;
  wxMemoryInputStream in(data, size);
  wxImage image;
  if (!image.LoadFile(in, type) || !image.IsOk()) return nullptr;
  return std::make_unique<WxSkinBitmap>(image, keyed);
}

}  // namespace

WxSkinBitmap::WxSkinBitmap(const wxImage& image, bool keyed) : m_image(image) {
  m_plain = wxBitmap(m_image);
  if (keyed) {
    // The colour key as a mask, made once here and kept for every draw.
    m_keyed = wxBitmap(m_image);
    m_keyed.SetMask(new wxMask(m_keyed, wxColour(kKeyRed, kKeyGreen, kKeyBlue)));
  }
}

wxBitmap WxSkinBitmap::Slice(const wxRect& source, bool keyed, Argb key) const {
  const bool whole = source == wxRect(0, 0, Width(), Height());
  if (keyed && IsMagenta(key) && m_keyed.IsOk()) return whole ? m_keyed : m_keyed.GetSubBitmap(source);
  if (keyed) return WithMaskFor(m_image.GetSubImage(source), key);
  return whole ? m_plain : m_plain.GetSubBitmap(source);
}

WxBitmapCodec::WxBitmapCodec() {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr) wxImage::AddHandler(new wxBMPHandler);
}

std::unique_ptr<SkinBitmap> WxBitmapCodec::DecodeImage(const uint8_t* data, size_t size) {
  return Decode(data, size, wxBITMAP_TYPE_ANY, false);
}

std::unique_ptr<SkinBitmap> WxBitmapCodec::DecodeKeyedBitmap(const uint8_t* data, size_t size) {
  return Decode(data, size, wxBITMAP_TYPE_BMP, true);
}

std::unique_ptr<SkinBitmap> WxBitmapCodec::LoadImageFile(const std::wstring& path) {
  wxImage image;
  if (path.empty() || !image.LoadFile(wxString(path), wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
  return std::make_unique<WxSkinBitmap>(image, false);
}

WxSkinCanvas::WxSkinCanvas(int width, int height) : m_width(width), m_height(height), m_bitmap(width, height, 24) {
  m_dc.SelectObject(m_bitmap);
  m_dc.SetBackground(*wxBLACK_BRUSH);
  m_dc.Clear();
}

WxSkinCanvas::~WxSkinCanvas() { m_dc.SelectObject(wxNullBitmap); }

int WxSkinCanvas::DrawImage(const SkinBitmap& image, const SkinRect& source, const SkinRect& destination,
                            SkinBlend blend, Argb key) {
  const auto& bitmap = static_cast<const WxSkinBitmap&>(image);
  const bool keyed = blend == SkinBlend::Keyed;
  const wxRect src(source.left, source.top, source.Width(), source.Height());
  if (source.Width() == destination.Width() && source.Height() == destination.Height()) {
    m_dc.DrawBitmap(bitmap.Slice(src, keyed, key), destination.left, destination.top, keyed);
    return kSkinOk;
  }
  wxImage scaled = bitmap.Image().GetSubImage(src);
  scaled.Rescale(destination.Width(), destination.Height(),
                 keyed ? wxIMAGE_QUALITY_NEAREST : wxIMAGE_QUALITY_BILINEAR);
  const wxBitmap piece = keyed ? WithMaskFor(scaled, key) : wxBitmap(scaled);
  m_dc.DrawBitmap(piece, destination.left, destination.top, keyed);
  return kSkinOk;
}

int WxSkinCanvas::DrawText(const std::wstring& text, Argb colour, const std::wstring& face, int sizePixels,
                           const SkinStringFormat& format, const SkinRectF& layout) {
  if (text.empty() || sizePixels <= 0 || layout.width <= 0 || layout.height <= 0) return kSkinOk;
  wxFont font(wxFontInfo(wxSize(0, sizePixels)).FaceName(wxString(face)));
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, sizePixels)));
  m_dc.SetFont(font);
  m_dc.SetTextForeground(ColourOf(colour));
  m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

  skin::TextMeasure measure;
  measure.width = [this](const std::wstring& piece) { return float(m_dc.GetTextExtent(wxString(piece)).x); };
  measure.lineHeight = float(m_dc.GetCharHeight());
  const std::vector<skin::TextLine> lines = skin::LayoutText(text, format, layout, measure);

  const int left = int(std::floor(layout.x));
  const int top = int(std::floor(layout.y));
  const int right = int(std::ceil(layout.x + layout.width));
  const int bottom = int(std::ceil(layout.y + layout.height));
  wxDCClipper clip(m_dc, wxRect(left, top, right - left, bottom - top));
  for (const skin::TextLine& line : lines)
    m_dc.DrawText(wxString(line.text), int(std::lround(line.x)), int(std::lround(line.y)));
  return kSkinOk;
}

void WxSkinCanvas::SetClip(const SkinRect* rect) {
  m_dc.DestroyClippingRegion();
  if (rect != nullptr) m_dc.SetClippingRegion(wxRect(rect->left, rect->top, rect->Width(), rect->Height()));
}

wxImage WxSkinCanvas::Snapshot() {
  m_dc.SelectObject(wxNullBitmap);
  wxImage image = m_bitmap.ConvertToImage();
  m_dc.SelectObject(m_bitmap);
  return image;
}
