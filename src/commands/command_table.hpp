// The commands of the control protocol, as one table. Everything about a
// command is read from its row: the record's fields, the protocol line, the
// Python classes, the static constructor on Command and the client's
// convenience method. A new command is a new row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "constants.hpp"
#include "integer_width.hpp"
#include "value_classes.hpp"

namespace pellacor::commands {

// The kinds of value a field holds. U8 through I64 are integers of those widths (integer_width
// below), Bool is 0 or 1, Ecm and Channels are value classes (value_class_of), and the last four
// are named constants (constant_kind).
enum class FieldType : std::uint8_t {
    U8,
    U16,
    U32,
    I16,
    I64,
    Bool,
    // A Text field keeps its byte length in the record's fixed part and its bytes after that part;
    // every other kind is kept as one number.
    Text,
    Ecm,
    Channels,
    // These four kinds differ only in which catalogue kind their constant belongs to; each is kept
    // in one byte, its index in the catalogue.
    AudioFormatType,
    PayloadType,
    ToneType,
    ConstantWithDescription,
};

// Where a field's value goes on the line. Required fields come first in every
// record, so walking the fields in order writes the line in order.
enum class Placement : std::uint8_t {
    Positional,  // required: " <value>"
    Keyed,       // required: " <key>=<value>"
    // Option and Trailing are the optional placements; CommandRow throws when a required field
    // follows either, which is what keeps required values first on the line.
    Option,      // optional: " <key>=<value>" when present
    // Like Positional, Trailing takes no key, and CommandRow throws for a key on it. Login's
    // revision is the table's only Trailing field.
    Trailing,    // optional: " <value>" when present, with no key
};

// How a failed send is reported by the client's convenience method.
enum class ResultStyle : std::uint8_t {
    // In the table, login, version and resource rows use FatalFixedText, call rows
    // FatalMethodName, and every row from PlayFile on PassedThrough.
    FatalFixedText,   // fatal error with the protocol's fixed text (messages::kPanicFixedText)
    FatalMethodName,  // fatal error "<method> failed: ..."
    PassedThrough,    // the sender's exception itself
};

// Where the client's convenience method takes the command's fields from.
enum class MethodArguments : std::uint8_t {
    // The constructor's default; in the table only Login uses anything else.
    Fields,             // one parameter per field, as the static constructor
    // For Login: username and password come from the client, major and minor take their when_none
    // values 2 and 3, and revision, being optional, is treated as None.
    ClientCredentials,  // no parameters: the fields marked FromClient from the
                        // client, every other field as if None were given
};

// The setting of the client that a ClientCredentials method puts in a field.
enum class FromClient : std::uint8_t { Nothing, Username, Password };

// The longest " <key>=" that a field writes before its value.
inline constexpr std::size_t kMaxLeadSize = 32;

// One field of a record. The table sets name, type, placement, key and when_none positionally in
// that order, or by designated initializers; lead_storage and lead_size are left empty for
// CommandRow to fill.
struct Field {
    std::string_view name;  // record field, parameter name of constructor and method
    // Fixes the value's width in the record's fixed part (stored_size in command.hpp), e.g. 8
    // bytes for I64 and for a text's length, 1 for Bool.
    FieldType type;
    // Also decides whether the field is required, and required fields must all come before
    // optional ones in a row.
    Placement placement;
    // Non-empty exactly for Keyed and Option fields, as CommandRow checks, and at most
    // kMaxLeadSize - 2, that is 30, characters.
    std::string_view key = {};                    // option key, for Keyed and Option
    // An optional field accepts None anyway; for a required one this value is what lets None in at
    // all (accepts_none). Login's major (2) and minor (3) are the only required fields in the
    // table that have one.
    std::optional<std::int64_t> when_none = {};  // value put in for a None argument
    // Set only on Login's username and password; CommandRow throws if a row that does not take the
    // client's credentials sets it.
    FromClient from_client = FromClient::Nothing;
    // What the line holds before the value: " " or " <key>=". Filled in by
    // CommandRow from the placement and the key.
    std::array<char, kMaxLeadSize> lead_storage{};
    // Bytes of lead_storage in use: 1 for an unkeyed field, the key's size plus 2 for a keyed one,
    // e.g. 9 for " TimeOut=".
    std::size_t lead_size = 0;

    // Positional and Keyed are required, Option and Trailing optional; this split decides the
    // ordering check, the handling of None and, in command.hpp, whether a presence bit is kept.
    constexpr bool required() const {
        return placement == Placement::Positional || placement == Placement::Keyed;
    }
    // Optional fields always accept None; a required one only with a when_none value.
    constexpr bool accepts_none() const { return !required() || when_none.has_value(); }
    // True for the placements whose lead holds " <key>="; Positional and Trailing lead with a
    // space alone.
    constexpr bool keyed() const { return placement == Placement::Keyed || placement == Placement::Option; }
    // The view points into this Field's own array, so it is only valid while this Field object is.
    constexpr std::string_view lead() const { return {lead_storage.data(), lead_size}; }
};

// RecorderStartToFile and AudioSend fill all 10; command.hpp's header needs this to stay at most
// 16, one presence bit per field.
inline constexpr std::size_t kMaxFields = 10;

// One row of the table, its fields kept inline in a fixed array so that the whole table can be a
// constant; its consteval constructor checks every rule as it copies the fields in.
struct CommandRow {
    std::string_view keyword;      // record, variant and protocol keyword
    std::string_view constructor;  // static constructor Command.<constructor>
    std::string_view method;       // client method PellacorClient.<method>
    ResultStyle on_send_failure;
    // Defaults to Fields in the constructor; ClientCredentials turns on the from_client and None
    // checks below.
    MethodArguments method_arguments;
    // Only the first field_count entries are used; each is a copy of a given field with its lead
    // filled in.
    std::array<Field, kMaxFields> field_storage{};
    std::size_t field_count = 0;

    // Being consteval, the constructor runs at compile time, so each throw below makes a row that
    // breaks its rule fail to compile; the thrown string names the rule.
    consteval CommandRow(std::string_view keyword, std::string_view constructor,
                          std::string_view method, ResultStyle on_send_failure,
                          std::initializer_list<Field> fields,
                          MethodArguments method_arguments = MethodArguments::Fields)
        : keyword(keyword),
          constructor(constructor),
          method(method),
          on_send_failure(on_send_failure),
          method_arguments(method_arguments) {
        // Checked before anything is copied, so field_storage is never written past its end.
        if (fields.size() > kMaxFields) throw "a command has at most kMaxFields fields";
        // Once an optional field is seen, every later field must be optional too: fields
        // Positional, Option, Positional throw at the third.
        bool optional_seen = false;
        for (const Field& field : fields) {
            if (field.required() && optional_seen) throw "required fields come before optional ones";
            optional_seen = optional_seen || !field.required();
            // Equal means a mismatch: a Keyed or Option field with an empty key, or a Positional
            // or Trailing field with a key.
            if (field.keyed() == field.key.empty()) throw "keyed fields, and only they, have a key";
            bool from_client = field.from_client != FromClient::Nothing;
            if (from_client && method_arguments != MethodArguments::ClientCredentials) {
                throw "only a method that takes the client's credentials fills fields from the client";
            }
            // A ClientCredentials method has no parameters, so each field must be filled from the
            // client or as for None; Login's major passes by its when_none 2, revision by being
            // optional.
            if (method_arguments == MethodArguments::ClientCredentials && !from_client && !field.accepts_none()) {
                throw "a method without parameters fills each field from the client or as for None";
            }
            require_c_string(field.name);
            // Copied with its lead built, so field_count counts exactly the fields accepted so
            // far.
            field_storage[field_count++] = with_lead(field);
        }
        require_c_string(keyword);
        require_c_string(constructor);
        require_c_string(method);
    }

    // The used prefix only; empty for rows without fields, such as Quit.
    constexpr std::span<const Field> fields() const { return {field_storage.data(), field_count}; }

private:
    // Builds the lead: a space, then for a keyed field its key and "=", so "Reason" gives "
    // Reason=", 8 bytes. The size check counts 2 extra bytes for every field, so an unkeyed field,
    // whose key is empty, always passes.
    static consteval Field with_lead(Field field) {
        if (field.key.size() + 2 > kMaxLeadSize) throw "an option key is at most kMaxLeadSize - 2 characters";
        field.lead_storage[field.lead_size++] = ' ';
        if (field.keyed()) {
            for (char c : field.key) field.lead_storage[field.lead_size++] = c;
            field.lead_storage[field.lead_size++] = '=';
        }
        return field;
    }

    // Names are handed to the C API as they stand, so they must be literals.
    static consteval void require_c_string(std::string_view text) {
        // Reads the character just past the view: for a view of a whole string literal that is its
        // terminating NUL, for a view ending inside a longer string some other character, and the
        // row throws.
        if (text.data()[text.size()] != '\0') throw "names must be string literals";
    }
};

namespace table {

using enum FieldType;
using enum Placement;
using enum ResultStyle;
using MethodArguments::ClientCredentials;

// A row's index is its CommandId, which selects its layout and writer in command.hpp, so inserting
// a row renumbers every row after it. Fields are given positionally as name, type, placement, key
// and when_none: in CallMake, resource_id and address write " 7" and " 100", and a timeout of
// 30000 writes " TimeOut=30000".
inline constexpr CommandRow kCommands[] = {
    // Login and version.
    {"ProtocolVersion", "protocol_version", "get_protocol_version", FatalFixedText, {}},
    {"GetVersion", "get_version", "get_version", FatalFixedText, {}},
    {"Login", "login", "login", FatalFixedText,
     {{.name = "username", .type = Text, .placement = Positional, .from_client = FromClient::Username},
      {.name = "password", .type = Text, .placement = Positional, .from_client = FromClient::Password},
      {"major", U8, Positional, {}, 2},
      {"minor", U8, Positional, {}, 3},
      {"revision", U8, Trailing}},
     ClientCredentials},
    {"Logout", "logout", "logout", FatalFixedText, {}},
    {"Quit", "quit", "quit", FatalFixedText, {}},

    // Resources.
    {"ResourceCreateFrontEnd", "resource_create_frontend", "resource_create_frontend", FatalFixedText,
     {{"reg_incoming_ani", Text, Option, "RegIncomingANI"},
      {"reg_incoming_dnis", Text, Option, "RegIncomingDNIS"},
      {"reg_incoming_rdn", Text, Option, "RegIncomingRDN"},
      {"accepting", Bool, Option, "Accepting"}}},
    {"ResourceCreatePlayer", "resource_create_player", "resource_create_player", FatalFixedText, {}},
    {"ResourceCreateRecorder", "resource_create_recorder", "resource_create_recorder", FatalFixedText, {}},
    {"ResourceCreateTransportChannel", "resource_create_transport_channel",
     "resource_create_transport_channel", FatalFixedText,
     {{"transport_type", Text, Positional}}},
    {"ResourceCreateRtpChannel", "resource_create_rtp_channel", "resource_create_rtp_channel",
     FatalFixedText,
     {{"in_band_dtmf_enabled", Bool, Option, "InBandDTMFEnabled"}}},
    {"ResourceCreateSoundDevice", "resource_create_sound_device", "resource_create_sound_device",
     FatalFixedText,
     {{"direction", Text, Keyed, "Direction"},
      {"device", Text, Option, "Device"},
      {"buffers", U8, Option, "Buffers"}}},
    {"ResourceCreateFax", "resource_create_fax", "resource_create_fax", FatalFixedText, {}},
    {"ResourceCreateDocument", "resource_create_document", "resource_create_document", FatalFixedText, {}},
    {"ResourceDelete", "resource_delete", "resource_delete", FatalFixedText,
     {{"resource_id", U32, Positional}}},
    {"ResourceGetStatus", "resource_get_status", "resource_get_status", FatalFixedText,
     {{"resource_id", U32, Positional}}},

    // Calls.
    {"CallMake", "call_make", "call_make", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"address", Text, Positional},
      {"timeout", U32, Option, "TimeOut", 30000},
      {"caller_number", Text, Option, "CallerNumber"},
      {"caller_name", Text, Option, "CallerName"},
      {"privacy", U8, Option, "Privacy", 0},
      {"screen", U8, Option, "Screen", 1}}},
    {"CallAnswer", "call_answer", "call_answer", FatalMethodName,
     {{"resource_id", U32, Positional}}},
    {"CallClear", "call_clear", "call_clear", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"reason", Text, Option, "Reason"}}},
    {"CallTransferConsultation", "call_transfer_consultation", "call_transfer_consultation",
     FatalMethodName,
     {{"resource_id1", U32, Positional},
      {"resource_id2", U32, Positional}}},
    {"CallTransferBlind", "call_transfer_blind", "call_transfer_blind", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"address", Text, Positional},
      {"use_h450", U8, Option, "UseH450", 1}}},
    {"CallHold", "call_hold", "call_hold", FatalMethodName,
     {{"resource_id", U32, Positional}}},
    {"CallRetrieve", "call_retrieve", "call_retrieve", FatalMethodName,
     {{"resource_id", U32, Positional}}},
    {"CallSendDTMF", "call_send_dtmf", "call_send_dtmf", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"dtmf_string", Text, Positional},
      {"duration", U32, Option, "Duration", 300},
      {"delay", U32, Option, "Delay", 200},
      {"pause_duration", U32, Option, "PauseDuration", 2000}}},
    {"CallStopActivity", "call_stop_activity", "call_stop_activity", FatalMethodName,
     {{"resource_id", U32, Positional}}},
    {"CallT38Relay", "call_t38_relay", "call_t38_relay", FatalMethodName,
     {{"resource_id1", U32, Positional},
      {"resource_id2", U32, Positional}}},
    {"CallsSetAlertingType", "calls_set_alerting_type", "calls_set_alerting_type", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"alerting_type", Text, Positional}}},
    {"CallsSetAccepting", "calls_set_accepting", "calls_set_accepting", FatalMethodName,
     {{"resource_id", U32, Positional},
      {"accepting", Bool, Positional}}},

    // Play and record.
    {"PlayFile", "play_file", "play_file", PassedThrough,
     {{"resource_id", U32, Positional},
      {"file_name", Text, Positional},
      {"audio_type", AudioFormatType, Option, "Type"},
      {"sample_rate", U16, Option, "SampleRate"},
      {"channels", Channels, Option, "Channels"},
      {"index", U32, Option, "Index"},
      {"skip_bytes", I64, Option, "SkipBytes"}}},
    {"PlayStream", "play_stream", "play_stream", PassedThrough,
     {{"player_id", U32, Positional},
      {"transport_channel_id", U32, Positional},
      {"audio_type", AudioFormatType, Option, "Type"},
      {"sample_rate", U16, Option, "SampleRate"},
      {"buffer_optimum_size", U32, Option, "BufferOptimumSize"}}},
    {"PlayTone", "play_tone", "play_tone", PassedThrough,
     {{"resource_id", U32, Positional},
      {"frequency", U16, Option, "Frequency"},
      {"frequency2", U16, Option, "Frequency2"},
      {"tone", ToneType, Option, "Tone"},
      {"volume", U8, Option, "Volume"},
      {"duration", U16, Option, "Duration"}}},
    {"PlayStop", "play_stop", "play_stop", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"RecorderStartToFile", "recorder_start_to_file", "recorder_start_to_file", PassedThrough,
     {{"resource_id", U32, Positional},
      {"file_name", Text, Positional},
      {"audio_type", AudioFormatType, Option, "Type"},
      {"sample_rate", U16, Option, "SampleRate"},
      {"channels", Channels, Option, "Channels"},
      {"file_offset", I64, Option, "FileOffset"},
      {"max_duration", U32, Option, "MaxDuration"},
      {"max_silence", U32, Option, "MaxSilence"},
      {"voice_trigger", Bool, Option, "VoiceTrigger"},
      {"pause_if_empty", Bool, Option, "PauseIfEmpty"}}},
    {"RecorderStartToStream", "recorder_start_to_stream", "recorder_start_to_stream", PassedThrough,
     {{"recorder_id", U32, Positional},
      {"transport_channel_id", U32, Positional},
      {"audio_type", AudioFormatType, Option, "Type"},
      {"sample_rate", U16, Option, "SampleRate"},
      {"max_duration", U32, Option, "MaxDuration"},
      {"max_silence", U32, Option, "MaxSilence"},
      {"voice_trigger", Bool, Option, "VoiceTrigger"},
      {"pause_if_empty", Bool, Option, "PauseIfEmpty"}}},
    {"RecorderStop", "recorder_stop", "recorder_stop", PassedThrough,
     {{"resource_id", U32, Positional}}},

    // RTP channels and sound devices.
    {"RtpChannelStartReceiving", "rtp_channel_start_receiving", "rtp_channel_start_receiving",
     PassedThrough,
     {{"resource_id", U32, Positional},
      {"sender_control_address", Text, Option, "SenderControlAddress"},
      {"receiver_data_address", Text, Option, "ReceiverDataAddress"},
      {"receiver_control_address", Text, Option, "ReceiverControlAddress"},
      {"payload_type", PayloadType, Option, "PayloadType"},
      {"rfc2833_payload_type", U8, Option, "RFC2833PayloadType"},
      {"rtp_session_id", U8, Option, "RtpSessionId"},
      {"jitter_buffer_length_min", U16, Option, "JitterBufferLengthMin"},
      {"jitter_buffer_length_max", U16, Option, "JitterBufferLengthMax"}}},
    {"RtpChannelStartSending", "rtp_channel_start_sending", "rtp_channel_start_sending",
     PassedThrough,
     {{"resource_id", U32, Positional},
      {"receiver_data_address", Text, Positional},
      {"receiver_control_address", Text, Option, "ReceiverControlAddress"},
      {"sender_data_address", Text, Option, "SenderDataAddress"},
      {"sender_control_address", Text, Option, "SenderControlAddress"},
      {"payload_type", PayloadType, Option, "PayloadType"},
      {"rfc2833_payload_type", U8, Option, "RFC2833PayloadType"},
      {"rtp_session_id", U8, Option, "RtpSessionId"}}},
    {"RtpChannelStop", "rtp_channel_stop", "rtp_channel_stop", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"RtpChannelSendDTMF", "rtp_channel_send_dtmf", "rtp_channel_send_dtmf", PassedThrough,
     {{"resource_id", U32, Positional},
      {"dtmf_string", Text, Positional},
      {"duration", U32, Option, "Duration"},
      {"delay", U32, Option, "Delay"},
      {"pause_duration", U32, Option, "PauseDuration"}}},
    {"SoundDeviceStart", "sound_device_start", "sound_device_start", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"SoundDeviceStop", "sound_device_stop", "sound_device_stop", PassedThrough,
     {{"resource_id", U32, Positional}}},

    // Fax and documents.
    {"FaxReceive", "fax_receive", "fax_receive", PassedThrough,
     {{"fax_resource_id", U32, Positional},
      {"frontend_resource_id", U32, Positional},
      {"document_resource_id", U32, Positional},
      {"fax_mode", ConstantWithDescription, Option, "FaxMode"},
      {"use_ecm", Ecm, Option, "UseECM"},
      {"csi", Text, Option, "CSI"}}},
    {"FaxSend", "fax_send", "fax_send", PassedThrough,
     {{"fax_resource_id", U32, Positional},
      {"frontend_resource_id", U32, Positional},
      {"document_resource_id", U32, Positional},
      {"speed", ConstantWithDescription, Option, "Speed"},
      {"use_ecm", Ecm, Option, "UseECM"},
      {"header", Text, Option, "Header"},
      {"tsi", Text, Option, "TSI"}}},
    {"FaxAbort", "fax_abort", "fax_abort", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"DocumentAddFile", "document_add_file", "document_add_file", PassedThrough,
     {{"resource_id", U32, Positional},
      {"file_path", Text, Positional},
      {"transformation", ConstantWithDescription, Option, "Transformation"}}},
    {"DocumentPrepare", "document_prepare", "document_prepare", PassedThrough,
     {{"resource_id", U32, Positional},
      {"paper_size", ConstantWithDescription, Option, "PaperSize"},
      {"resolution", ConstantWithDescription, Option, "Resolution"}}},
    {"DocumentSave", "document_save", "document_save", PassedThrough,
     {{"resource_id", U32, Positional},
      {"file_path", Text, Positional},
      {"multipage", Bool, Option, "Multipage"},
      {"document_type", ConstantWithDescription, Option, "DocumentType"}}},
    {"DocumentClear", "document_clear", "document_clear", PassedThrough,
     {{"resource_id", U32, Positional}}},

    // Audio routing, level notification, signalling detection, statistics.
    {"AudioSend", "audio_send", "audio_send", PassedThrough,
     {{"source_resource_id", U32, Positional},
      {"sink_resource_id", U32, Positional},
      {"source_channel", U8, Option, "SourceChannel"},
      {"sink_channel", U8, Option, "SinkChannel"},
      {"volume", I16, Option, "Volume"},
      {"auto_gain", Bool, Option, "AutoGain"},
      {"auto_gain_resolution", U16, Option, "AutoGainResolution"},
      {"auto_gain_rise_time", U16, Option, "AutoGainRiseTime"},
      {"auto_gain_fall_time", U16, Option, "AutoGainFallTime"},
      {"auto_gain_kill_time", U16, Option, "AutoGainKillTime"}}},
    {"AudioCancel", "audio_cancel", "audio_cancel", PassedThrough,
     {{"source_resource_id", U32, Positional},
      {"sink_resource_id", U32, Positional}}},
    {"AudioLevelNotificationSend", "audio_level_notification_send", "audio_level_notification_send",
     PassedThrough,
     {{"resource_id", U32, Positional},
      {"resolution", U16, Option, "Resolution"},
      {"voice_dead_band", U16, Option, "VoiceDeadBand"},
      {"silence_dead_band", U16, Option, "SilenceDeadBand"},
      {"adaptive_period", U16, Option, "AdaptivePeriod"},
      {"voice_timer", U16, Option, "VoiceTimer"},
      {"silence_timer", U16, Option, "SilenceTimer"}}},
    {"AudioLevelNotificationCancel", "audio_level_notification_cancel",
     "audio_level_notification_cancel", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"InBandSignalingDetectionEnable", "in_band_signaling_detection_enable",
     "in_band_signaling_detection_enable", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"InBandSignalingDetectionDisable", "in_band_signaling_detection_disable",
     "in_band_signaling_detection_disable", PassedThrough,
     {{"resource_id", U32, Positional}}},
    {"GetRtpStatistics", "get_rtp_statistics", "get_rtp_statistics", PassedThrough,
     {{"resource_id", U32, Positional}}},
};

}  // namespace table

using table::kCommands;

// Every CommandId must index this table; as a uint8_t it reaches only 255, so the table can have
// at most 256 rows.
inline constexpr std::size_t kCommandCount = std::size(kCommands);

// The number of a command: its row in the table.
using CommandId = std::uint8_t;

// The id indexes the array directly, so it must be below kCommandCount.
constexpr const CommandRow& row_of(CommandId id) { return kCommands[id]; }

// The width of an integer field type; nothing for the other types.
constexpr std::optional<IntegerWidth> integer_width(FieldType type) {
    // Only the five integer kinds have a width; Bool, though kept in one byte, gets nothing, as do
    // Text, Ecm, Channels and the constant kinds.
    switch (type) {
        case FieldType::U8: return IntegerWidth::U8;
        case FieldType::U16: return IntegerWidth::U16;
        case FieldType::U32: return IntegerWidth::U32;
        case FieldType::I16: return IntegerWidth::I16;
        case FieldType::I64: return IntegerWidth::I64;
        default: return std::nullopt;
    }
}

// The value class of a field type, for ECM and Channels.
constexpr std::optional<ValueClass> value_class_of(FieldType type) {
    // Ecm is kept in two bytes and Channels in one (stored_size in command.hpp), each as its
    // member's number.
    switch (type) {
        case FieldType::Ecm: return ValueClass::Ecm;
        case FieldType::Channels: return ValueClass::Channels;
        default: return std::nullopt;
    }
}

// The constant kind of a field type, for the four named-constant types.
constexpr std::optional<ConstantKind> constant_kind(FieldType type) {
    // Each of these is kept in one byte as the constant's index in kConstants, which command.hpp
    // asserts has at most 256 entries.
    switch (type) {
        case FieldType::AudioFormatType: return ConstantKind::AudioFormatType;
        case FieldType::PayloadType: return ConstantKind::PayloadType;
        case FieldType::ToneType: return ConstantKind::ToneType;
        case FieldType::ConstantWithDescription: return ConstantKind::ConstantWithDescription;
        default: return std::nullopt;
    }
}

}  // namespace pellacor::commands
