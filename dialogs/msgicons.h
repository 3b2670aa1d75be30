#pragma once

// The message dialog's three pictures and the bitmap buttons' stock glyphs. All of them are drawn
// here in code, pixel by pixel and without anti-aliasing, so that no blended colour appears and
// the key colour can be replaced exactly.

#include <QImage>
#include <cstdint>

enum TMsgIconType : uint8_t {
    itAttention = 0, // ITATTENTION
    itQuestion = 1,  // ITQUESTION
    itStop = 2,      // ITSTOP
};

enum TBitBtnKind : uint8_t {
    bkCustom = 0,
    bkOK = 1,
    bkCancel = 2,
    bkHelp = 3,
    bkYes = 4,
    bkNo = 5,
    bkClose = 6,
    bkAbort = 7,
    bkRetry = 8,
    bkIgnore = 9,
    bkAll = 10,
};

// Pure yellow: the pictures' background, replaced by the dialog's colour when drawn.
inline constexpr QRgb kMsgIconKeyColor = 0xFFFFFF00;
inline constexpr int kMsgIconSize = 40;

// The 40 x 40 picture (RGB32) on the key colour; a null image for a value outside the three types.
QImage msgIcon(TMsgIconType type);
// The same picture with every key-colour pixel replaced by `background`.
QImage msgIconOn(TMsgIconType type, QRgb background);

// Stock glyphs: a strip of two 18 x 18 images side by side, normal then disabled, on a
// transparent background (ARGB32). The custom kind has none: a null image, width 0.
inline constexpr int kGlyphImageSize = 18;
inline constexpr int kGlyphStripWidth = 2 * kGlyphImageSize;
QImage bitBtnGlyph(TBitBtnKind kind);
inline constexpr int glyphStripWidth(TBitBtnKind kind)
{
    return kind == bkCustom || kind > bkAll ? 0 : kGlyphStripWidth;
}
