#include "ui/win32/DecodePicture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>

namespace norvale {
namespace {

template <typename T>
using Com = wingui::ScopedComPtr<T>;

// The imaging factory, in whatever apartment the thread already has.
bool CreateFactory(Com<IWICImagingFactory>& factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)));
}

// `source` scaled down to fit the box, as a 24-bit DIB section.
wingui::ScopedBitmap ScaleToBitmap(IWICImagingFactory* factory, IWICBitmapSource* source,
                                   int boxWidth, int boxHeight) {
  UINT width = 0, height = 0;
  if (FAILED(source->GetSize(&width, &height))) return nullptr;
  const PictureSize fit =
      FitPicture(static_cast<int>(width), static_cast<int>(height), boxWidth, boxHeight);
  if (fit.width <= 0) return nullptr;
  Com<IWICBitmapScaler> scaler;
  Com<IWICFormatConverter> converter;
  // 24 bits: a static control shows them as they are, with no alpha to go wrong.
  if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(source, static_cast<UINT>(fit.width),
                                static_cast<UINT>(fit.height), WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(scaler.get(), GUID_WICPixelFormat24bppBGR,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = fit.width;
  info.bmiHeader.biHeight = -fit.height;  // top-down, as WIC hands out its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  wingui::ScopedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return nullptr;
  // DIB rows are padded to whole 32-bit words.
  const UINT stride = ((static_cast<UINT>(fit.width) * 3 + 3) / 4) * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(fit.height),
                                   static_cast<BYTE*>(bits))))
    return nullptr;
  return bitmap;
}

}  // namespace

wingui::ScopedBitmap DecodePicture(const std::vector<std::uint8_t>& jpeg, int boxWidth,
                                   int boxHeight) {
  if (jpeg.empty()) return nullptr;
  const wingui::ScopedCom com;
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  if (!CreateFactory(factory) || FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()),
                                          static_cast<DWORD>(jpeg.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)))
    return nullptr;
  return ScaleToBitmap(factory.get(), frame.get(), boxWidth, boxHeight);
}

wingui::ScopedBitmap DecodePicture(const RgbPicture& picture, int boxWidth, int boxHeight) {
  if (picture.empty() || picture.rgb.size() != std::size_t{3} * picture.width * picture.height)
    return nullptr;
  // In the order Windows keeps its pixels, so that nothing is left to convert.
  std::vector<BYTE> bgr(picture.rgb.begin(), picture.rgb.end());
  for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  const wingui::ScopedCom com;
  Com<IWICImagingFactory> factory;
  Com<IWICBitmap> bitmap;
  const UINT stride = static_cast<UINT>(picture.width) * 3;
  if (!CreateFactory(factory) ||
      FAILED(factory->CreateBitmapFromMemory(
          static_cast<UINT>(picture.width), static_cast<UINT>(picture.height),
          GUID_WICPixelFormat24bppBGR, stride, static_cast<UINT>(bgr.size()), bgr.data(), &bitmap)))
    return nullptr;
  return ScaleToBitmap(factory.get(), bitmap.get(), boxWidth, boxHeight);
}

wingui::ScopedBitmap CopyBitmap(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  // A DIB section like the original, which a static control shows as it is.
  return wingui::ScopedBitmap(
      static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

}  // namespace norvale
