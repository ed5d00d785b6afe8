#include <limits>
#include <stdexcept>

#include "raw/Picture.h"

// The one definition of the PNG writer in the program.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace norvale::raw {

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  constexpr auto Largest = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 3);
  if (picture.width == 0 || picture.height == 0 || picture.width > Largest ||
      picture.height > Largest) {
    throw std::invalid_argument("no picture to write");
  }
  std::vector<std::uint8_t> png;
  const auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
  };
  const int width = static_cast<int>(picture.width);
  if (stbi_write_png_to_func(append, &png, width, static_cast<int>(picture.height), 3,
                             picture.rgb.data(), width * 3) == 0) {
    throw std::runtime_error("the picture could not be coded as PNG");
  }
  return png;
}

}  // namespace norvale::raw
