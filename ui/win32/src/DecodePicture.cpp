#include "ui/win32/DecodePicture.h"

#include <objbase.h>
#include <wincodec.h>

#include "ui/DetailsText.h"

namespace norvale {
namespace {

template <typename T>
using Com = wingui::ScopedComPtr<T>;

wingui::ScopedBitmap DecodeWithFactory(IWICImagingFactory* factory,
                                       const std::vector<std::uint8_t>& jpeg, int boxWidth,
                                       int boxHeight) {
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()),
                                          static_cast<DWORD>(jpeg.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)))
    return nullptr;
  const PictureSize fit =
      FitPicture(static_cast<int>(width), static_cast<int>(height), boxWidth, boxHeight);
  if (fit.width <= 0) return nullptr;
  Com<IWICBitmapScaler> scaler;
  Com<IWICFormatConverter> converter;
  // 24 bits: a static control shows them as they are, with no alpha to go wrong.
  if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(frame.get(), static_cast<UINT>(fit.width),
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
  // Whatever the thread's apartment already is, the imaging factory works in it.
  const wingui::ScopedCom com;
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  return DecodeWithFactory(factory.get(), jpeg, boxWidth, boxHeight);
}

wingui::ScopedBitmap CopyBitmap(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  // A DIB section like the original, which a static control shows as it is.
  return wingui::ScopedBitmap(
      static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

}  // namespace norvale
