// The named protocol constants: AudioFormatType, PayloadType, ToneType and
// ConstantWithDescription. A field of one of these types is written on the
// line as the constant's name text; the description travels with the value
// and is never read by the protocol code: the stubs and the reference show
// it. Their Python classes are made from this catalogue in
// python/named_value_classes.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <string_view>

namespace pellacor {

enum class ConstantKind : std::uint8_t {
    AudioFormatType,
    PayloadType,
    ToneType,
    ConstantWithDescription,
};

inline constexpr std::size_t kConstantKindCount = 4;

// The Python class of each kind, in the order of ConstantKind.
inline constexpr std::string_view kConstantClassNames[kConstantKindCount] = {
    "AudioFormatType",
    "PayloadType",
    "ToneType",
    "ConstantWithDescription",
};

// What the constants of each kind are, for the stubs and the reference.
inline constexpr std::string_view kConstantClassDescriptions[kConstantKindCount] = {
    "Audio file or stream format",
    "RTP audio payload type",
    "Call-progress tone",
    "Fax speed, fax mode, resolution, paper size or document type",
};

// One named constant.
struct Constant {
    ConstantKind kind;
    std::string_view attribute;  // class attribute in Python
    std::string_view name;       // the text written on the line
    std::string_view description;
};

namespace catalogue {
using enum ConstantKind;

inline constexpr Constant kConstants[] = {
    // Audio file formats.
    {AudioFormatType, "WAV", "WAV", "RIFF WAVE file"},
    {AudioFormatType, "AU", "AU", "Sun/NeXT audio file"},
    {AudioFormatType, "AIFF", "AIFF", "Audio Interchange File Format file"},
    {AudioFormatType, "L16", "L16", "Raw 16-bit signed linear PCM, network byte order"},
    {AudioFormatType, "PCMA", "PCMA", "Raw ITU-T G.711 A-law, 8 bits a sample"},
    {AudioFormatType, "PCMU", "PCMU", "Raw ITU-T G.711 mu-law, 8 bits a sample"},

    // Static RTP audio payload types of RFC 3551, under their encoding names,
    // with their numbers and clock rates.
    {PayloadType, "PCMU", "PCMU", "ITU-T G.711 mu-law; payload type 0, 8000 Hz clock, mono"},
    {PayloadType, "GSM", "GSM", "ETSI GSM 06.10 full rate; payload type 3, 8000 Hz clock, mono"},
    {PayloadType, "G723", "G723", "ITU-T G.723.1; payload type 4, 8000 Hz clock, mono"},
    {PayloadType, "LPC", "LPC", "Experimental linear predictive coding; payload type 7, 8000 Hz clock, mono"},
    {PayloadType, "PCMA", "PCMA", "ITU-T G.711 A-law; payload type 8, 8000 Hz clock, mono"},
    {PayloadType, "G722", "G722", "ITU-T G.722, sampled at 16 kHz; payload type 9, 8000 Hz clock, mono"},
    {PayloadType, "QCELP", "QCELP", "TIA/EIA IS-733 QCELP; payload type 12, 8000 Hz clock, mono"},
    {PayloadType, "CN", "CN", "Comfort noise, RFC 3389; payload type 13, 8000 Hz clock, mono"},
    {PayloadType, "G728", "G728", "ITU-T G.728 LD-CELP; payload type 15, 8000 Hz clock, mono"},
    {PayloadType, "G729", "G729", "ITU-T G.729 CS-ACELP; payload type 18, 8000 Hz clock, mono"},

    // Call-progress tones of ITU-T E.180, at the recommended 425 Hz.
    {ToneType, "Dial", "Dial", "Dial tone, 425 Hz, continuous"},
    {ToneType, "Ringing", "Ringing", "Ringing tone, 425 Hz, 1 s on and 4 s off"},
    {ToneType, "Busy", "Busy", "Busy tone, 425 Hz, 0.5 s on and 0.5 s off"},
    {ToneType, "Congestion", "Congestion", "Congestion tone, 425 Hz, 0.25 s on and 0.25 s off"},
    {ToneType, "CallWaiting", "CallWaiting", "Call waiting tone, 425 Hz, 0.2 s on and 0.2 s off"},

    // Fax speeds of ITU-T T.30 with the modulation that carries them.
    {ConstantWithDescription, "Speed2400", "2400", "V.27 ter, 2400 bit/s"},
    {ConstantWithDescription, "Speed4800", "4800", "V.27 ter, 4800 bit/s"},
    {ConstantWithDescription, "Speed7200", "7200", "V.29, 7200 bit/s"},
    {ConstantWithDescription, "Speed9600", "9600", "V.29, 9600 bit/s"},
    {ConstantWithDescription, "Speed12000", "12000", "V.17, 12000 bit/s"},
    {ConstantWithDescription, "Speed14400", "14400", "V.17, 14400 bit/s"},
    // Fax modes: T.30 over the audio path, or relayed as ITU-T T.38.
    {ConstantWithDescription, "FaxModeT30", "T30", "ITU-T T.30 over the audio path"},
    {ConstantWithDescription, "FaxModeT38", "T38", "ITU-T T.38 real-time fax over IP"},
    // Vertical resolutions of ITU-T T.30.
    {ConstantWithDescription, "ResolutionStandard", "Standard", "Standard, 3.85 lines/mm"},
    {ConstantWithDescription, "ResolutionFine", "Fine", "Fine, 7.7 lines/mm"},
    {ConstantWithDescription, "ResolutionSuperFine", "SuperFine", "Super fine, 15.4 lines/mm"},
    // Paper sizes of ITU-T T.30.
    {ConstantWithDescription, "PaperA4", "A4", "ISO A4, 215 mm scan width"},
    {ConstantWithDescription, "PaperB4", "B4", "ISO B4, 255 mm scan width"},
    {ConstantWithDescription, "PaperA3", "A3", "ISO A3, 303 mm scan width"},
    {ConstantWithDescription, "PaperLetter", "Letter", "North American Letter"},
    {ConstantWithDescription, "PaperLegal", "Legal", "North American Legal"},
    // Document types.
    {ConstantWithDescription, "DocumentTiff", "TIFF", "TIFF Class F fax image"},
    {ConstantWithDescription, "DocumentPdf", "PDF", "Portable Document Format"},
};
}  // namespace catalogue

using catalogue::kConstants;
inline constexpr std::size_t kConstantCount = std::size(kConstants);

// The catalogue indices of the constants of one kind, in catalogue order.
constexpr auto constants_of(ConstantKind kind) {
    return std::views::iota(std::size_t{0}, kConstantCount) |
           std::views::filter([kind](std::size_t index) { return kConstants[index].kind == kind; });
}

// "AudioFormatType", "PayloadType", "ToneType" or "ConstantWithDescription".
constexpr std::string_view constant_class_name(ConstantKind kind) {
    return kConstantClassNames[static_cast<std::size_t>(kind)];
}

}  // namespace pellacor
