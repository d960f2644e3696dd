// The named protocol constants: AudioFormatType, PayloadType, ToneType and
// ConstantWithDescription. A field of one of these types is written on the
// line as the constant's name text; the description and the data travel with
// the value and are never read by the protocol code. Their Python classes are
// made from this catalogue in python_constants.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// One named constant. `data` depends on the kind:
//   PayloadType:      payload type number, RTP clock rate in Hz, channels (RFC 3551)
//   ToneType:         frequency in Hz, cadence on and off in ms (ITU-T E.180)
//   AudioFormatType:  bits per sample of a raw format, 0 for a container format
//   ConstantWithDescription: unused
struct Constant {
    ConstantKind kind;
    std::string_view attribute;  // class attribute in Python
    std::string_view name;       // the text written on the line
    std::string_view description;
    std::array<std::uint32_t, 3> data{};
};

namespace catalogue {
using enum ConstantKind;

inline constexpr Constant kConstants[] = {
    // Audio file formats.
    {AudioFormatType, "WAV", "WAV", "RIFF WAVE file"},
    {AudioFormatType, "AU", "AU", "Sun/NeXT audio file"},
    {AudioFormatType, "AIFF", "AIFF", "Audio Interchange File Format file"},
    {AudioFormatType, "L16", "L16", "Raw 16-bit signed linear PCM, network byte order", {16}},
    {AudioFormatType, "PCMA", "PCMA", "Raw ITU-T G.711 A-law", {8}},
    {AudioFormatType, "PCMU", "PCMU", "Raw ITU-T G.711 mu-law", {8}},

    // Static RTP audio payload types of RFC 3551, under their encoding names.
    {PayloadType, "PCMU", "PCMU", "ITU-T G.711 mu-law", {0, 8000, 1}},
    {PayloadType, "GSM", "GSM", "ETSI GSM 06.10 full rate", {3, 8000, 1}},
    {PayloadType, "G723", "G723", "ITU-T G.723.1", {4, 8000, 1}},
    {PayloadType, "LPC", "LPC", "Experimental linear predictive coding", {7, 8000, 1}},
    {PayloadType, "PCMA", "PCMA", "ITU-T G.711 A-law", {8, 8000, 1}},
    {PayloadType, "G722", "G722", "ITU-T G.722, sampled at 16 kHz with an 8 kHz RTP clock", {9, 8000, 1}},
    {PayloadType, "QCELP", "QCELP", "TIA/EIA IS-733 QCELP", {12, 8000, 1}},
    {PayloadType, "CN", "CN", "Comfort noise, RFC 3389", {13, 8000, 1}},
    {PayloadType, "G728", "G728", "ITU-T G.728 LD-CELP", {15, 8000, 1}},
    {PayloadType, "G729", "G729", "ITU-T G.729 CS-ACELP", {18, 8000, 1}},

    // Call-progress tones of ITU-T E.180, at the recommended 425 Hz.
    {ToneType, "Dial", "Dial", "Dial tone, continuous", {425, 0, 0}},
    {ToneType, "Ringing", "Ringing", "Ringing tone, 1 s on and 4 s off", {425, 1000, 4000}},
    {ToneType, "Busy", "Busy", "Busy tone, 0.5 s on and 0.5 s off", {425, 500, 500}},
    {ToneType, "Congestion", "Congestion", "Congestion tone, 0.25 s on and 0.25 s off", {425, 250, 250}},
    {ToneType, "CallWaiting", "CallWaiting", "Call waiting tone, 0.2 s on and 0.2 s off", {425, 200, 200}},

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

// "AudioFormatType", "PayloadType", "ToneType" or "ConstantWithDescription".
constexpr std::string_view constant_class_name(ConstantKind kind) {
    return kConstantClassNames[static_cast<std::size_t>(kind)];
}

}  // namespace pellacor
