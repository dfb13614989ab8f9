// The pixel layout of the canvas (0x00RRGGBB per pixel, row-major, row 0 at the top) as GDI
// names it: the header of a 32-bit top-down device-independent bitmap. Used by the canvas
// for its DIB section and by the window to copy a composed frame to the screen.
#pragma once

#include <windows.h>

inline BITMAPINFO topDownDib32(int widthPx, int heightPx) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = widthPx;
    bmi.bmiHeader.biHeight = -heightPx;  // negative: top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return bmi;
}
