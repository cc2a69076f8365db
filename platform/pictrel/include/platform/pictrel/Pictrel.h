#pragma once
// Pictrel: reads JPEG files into frames. A shared library loaded by name
// (libPictrel.so); its two functions are bound by name.
#include <cstdint>

// Results besides 0 (success).
constexpr int PICTREL_ERR_ARGS = -1;      // a null pointer or a size or offset that does not fit
constexpr int PICTREL_ERR_OPEN = -2;      // the file cannot be read
constexpr int PICTREL_ERR_FORMAT = -3;    // not a JPEG file this reader can decode
constexpr int PICTREL_ERR_MEMORY = -4;    // the decoder's buffers cannot be had
constexpr int PICTREL_ERR_TOO_LARGE = -5; // the file or the picture is larger than the reader takes

extern "C" {

// The picture's size; 0 on success.
using GetJpegHeaderFn = int (*)(int* width, int* height, const wchar_t* path);
// Decodes the file scaled to imageWidth x imageHeight into the frame at (x, y).
// The frame is frameWidth x frameHeight pixels of bitCount bits (32: B G R X;
// 16: 5-5-5, or 5-6-5 with is565), rows padded to 4 bytes. Pixels outside the
// picture are left as they are. 0 on success.
using LoadJpegFileZFn = int (*)(uint8_t* frame, const wchar_t* path, int imageWidth, int imageHeight, int x, int y,
                                int frameWidth, int frameHeight, int bitCount, int is565);

__attribute__((visibility("default"))) int GetJpegHeader(int* width, int* height, const wchar_t* path);
__attribute__((visibility("default"))) int LoadJpegFileZ(uint8_t* frame, const wchar_t* path, int imageWidth,
                                                        int imageHeight, int x, int y, int frameWidth,
                                                        int frameHeight, int bitCount, int is565);
}
