/*
 * Declares, in C layout, the tables of function pointers and the plain records through which a
 * CLAP host and this plug-in call each other. The host reaches the plug-in through the entry's
 * get_factory and the factory's create_plugin. Each side then fetches the other's extension tables
 * by string id through its get_extension, and casts the result to the matching struct below.
 * Events travel as variable-size records that start with clap_event_header_t; they are read
 * through a list's size/get pair and written through try_push. Flag sets are anonymous enums of
 * bit masks, so they combine with bitwise or into the uint32_t fields.
 */
#pragma once

// Our declarations of the part of the CLAP 1.2.7 plug-in ABI that SollvaraV2 uses (x86_64 Linux and
// 64-bit Windows: plain C calling convention, natural alignment). Only what the wrapper and our test host
// need is declared; the layout checks at the end pin every size and offset we rely on.

#include <cstddef>
#include <cstdint>

// C language linkage for everything in the block, so the function-pointer types carry the calling
// convention a C host uses when it calls through them.
extern "C"
{

//==============================================================================
// Basics

typedef uint32_t clap_id;
typedef int32_t clap_process_status;

// All 32 bits set. The event loop treats it as "no timer registered" and rejects it when a host's
// register_timer hands it back.
static constexpr clap_id CLAP_INVALID_ID = 0xffffffffu;
// Bound of the fixed name arrays in clap_audio_port_info_t and clap_param_info_t; any text written
// there, terminator included, has to fit in 256 bytes.
static constexpr uint32_t CLAP_NAME_SIZE = 256;
// Bound of clap_param_info_t::module; 1024 bytes, terminator included.
static constexpr uint32_t CLAP_PATH_SIZE = 1024;
// Events in any other space carry type numbers from another namespace, so the CLAP_EVENT_* values
// below only apply when space_id is 0.
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Three 4-byte fields with no padding: 12 bytes, aligned to 4, as the checks below require; only
// major decides compatibility.
struct clap_version_t
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// Stamped into the descriptor and the entry that the plug-in hands to hosts.
static constexpr clap_version_t CLAP_VERSION_1_2_7 { 1, 2, 7 };

// Hosts and plug-ins of any 1.x version talk to each other; 0.x were development versions.
inline bool clap_version_is_compatible (clap_version_t v) { return v.major >= 1; }

//==============================================================================
// Extension and factory ids, window APIs, port types, features

#define SVA_CLAP_PLUGIN_FACTORY_ID     "clap.plugin-factory"
#define SVA_CLAP_EXT_AUDIO_PORTS       "clap.audio-ports"
// The configurable-ports extension has a final id and a draft id; a plug-in that answers both
// strings in get_extension is found by hosts that ask with either one.
#define SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS        "clap.configurable-audio-ports/1"
#define SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_DRAFT  "clap.configurable-audio-ports.draft1"
#define SVA_CLAP_EXT_PARAMS            "clap.params"
#define SVA_CLAP_EXT_STATE             "clap.state"
#define SVA_CLAP_EXT_GUI               "clap.gui"
#define SVA_CLAP_EXT_TIMER_SUPPORT     "clap.timer-support"
#define SVA_CLAP_EXT_POSIX_FD_SUPPORT  "clap.posix-fd-support"
#define SVA_CLAP_EXT_LATENCY           "clap.latency"
#define SVA_CLAP_EXT_THREAD_CHECK      "clap.thread-check"
// Port type strings for clap_audio_port_info_t::port_type and for configuration requests.
#define SVA_CLAP_PORT_STEREO           "stereo"
#define SVA_CLAP_PORT_MONO             "mono"
// Window API strings; a clap_window_t's api field holds one of them and so tells which union
// member is set.
#define SVA_CLAP_WINDOW_API_X11        "x11"
#define SVA_CLAP_WINDOW_API_WIN32      "win32"

//==============================================================================
// Events

struct clap_event_header_t
{
    uint32_t size;      // whole event, header included
    uint32_t time;      // sample offset inside the block
    uint16_t space_id;  // only CLAP_CORE_EVENT_SPACE_ID events are interpreted
    // In the core space, one of the CLAP_EVENT_* type values below.
    uint16_t type;
    // Bits from the CLAP_EVENT_IS_LIVE / CLAP_EVENT_DONT_RECORD set.
    uint32_t flags;
};

// Core event type numbers. They are fixed values of the ABI with gaps before 5, so neither their
// order nor their count here gives their numbers.
enum : uint16_t
{
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
};

// Header flag bits.
enum : uint32_t
{
    CLAP_EVENT_IS_LIVE = 1u << 0,
    CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// A record of 56 bytes: the 16-byte header, param_id at 16, 4 bytes of padding so the cookie
// pointer sits at 24, note_id at 32, the three int16_t fields at 36, 38 and 40, then padding up to
// 48 for the double value.
struct clap_event_param_value_t
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Header plus a 4-byte id and no pointer member, so alignment stays 4 and the size is exactly 20,
// with no tail padding.
struct clap_event_param_gesture_t
{
    clap_event_header_t header;
    clap_id param_id;
};

// Readers walk indexes 0 to size()-1. Each get returns a header whose size covers the whole
// record, so a record may be read as clap_event_param_value_t only after its space_id and type say
// so.
struct clap_input_events_t
{
    void* ctx;
    uint32_t (*size) (const clap_input_events_t* list);
    const clap_event_header_t* (*get) (const clap_input_events_t* list, uint32_t index);
};

// try_push takes the header of a complete record; a false return means the host did not take the
// event.
struct clap_output_events_t
{
    void* ctx;
    bool (*try_push) (const clap_output_events_t* list, const clap_event_header_t* event);
};

//==============================================================================
// Processing

struct clap_event_transport_t; // never read: only tested for null

// data32 and data64 each point to channel_count per-channel sample pointers. Layout: two pointers
// (16 bytes), channel_count at 16, latency at 20, and the 64-bit constant_mask at 24, for 32
// bytes.
struct clap_audio_buffer_t
{
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

// frames_count is the sample count of every buffer in the call. audio_inputs points to
// audio_inputs_count buffers, and audio_outputs to audio_outputs_count. The 4 bytes of padding
// after frames_count put transport at 16.
struct clap_process_t
{
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

// What process returns; 0 reports an error.
enum : clap_process_status
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

//==============================================================================
// Host, plug-in, descriptor, factory, entry

struct clap_host_t
{
    clap_version_t clap_version;
    // Opaque to the plug-in; it is passed back only as part of the host pointer.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns the host's table for an id such as SVA_CLAP_EXT_PARAMS, or null when the host lacks
    // it; the caller casts it to the matching clap_host_*_t.
    const void* (*get_extension) (const clap_host_t* host, const char* extension_id);
    void (*request_restart) (const clap_host_t* host);
    void (*request_process) (const clap_host_t* host);
    // Asks the host to call the plug-in's on_main_thread later. The event loop calls it from other
    // threads, both to catch up on descriptor changes and from its pacer thread.
    void (*request_callback) (const clap_host_t* host);
};

struct clap_plugin_descriptor_t
{
    // 12 bytes plus 4 of padding, which is why id sits at offset 16.
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // terminated by a null pointer
};

// Twelve 8-byte members (two data pointers, ten functions), 96 bytes. plugin_data is the slot
// where a wrapper keeps its own per-instance object, reachable from every call through the plugin
// pointer.
struct clap_plugin_t
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init) (const clap_plugin_t* plugin);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*activate) (const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate) (const clap_plugin_t* plugin);
    bool (*start_processing) (const clap_plugin_t* plugin);
    void (*stop_processing) (const clap_plugin_t* plugin);
    void (*reset) (const clap_plugin_t* plugin);
    clap_process_status (*process) (const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension) (const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread) (const clap_plugin_t* plugin);
};

// create_plugin returns null for a host or id the factory does not accept.
struct clap_plugin_factory_t
{
    uint32_t (*get_plugin_count) (const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory_t* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin) (const clap_plugin_factory_t* factory, const clap_host_t* host, const char* plugin_id);
};

// Version (12 bytes) plus padding puts init at 16, deinit at 24 and get_factory at 32, for 40
// bytes.
struct clap_plugin_entry_t
{
    clap_version_t clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit) (void);
    const void* (*get_factory) (const char* factory_id);
};

//==============================================================================
// Audio ports

enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
};

// Offsets: id 0, name 4 to 260, flags 260, channel_count 264, then 4 bytes of padding so port_type
// lands at 272, in_place_pair at 280, and tail padding to 288.
struct clap_audio_port_info_t
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t
{
    // Ports are counted separately for inputs and outputs; get's index runs from 0 to
    // count(is_input)-1 on the same side.
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// A host asks for another channel count of a port while the plug-in is not active.
struct clap_audio_port_configuration_request_t
{
    // One byte followed by 3 of padding, so port_index is at 4; channel_count at 8 is followed by
    // 4 more bytes of padding, so port_type is at 16.
    bool is_input;
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;    // "mono", "stereo", "surround", "ambisonic" or null
    const void* port_details; // what the port type names (a surround channel map, say)
};

struct clap_plugin_configurable_audio_ports_t
{
    // Both functions take an array of request_count requests, judged as one set.
    bool (*can_apply_configuration) (const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
                                     uint32_t request_count);
    bool (*apply_configuration) (const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
                                 uint32_t request_count);
};

//==============================================================================
// Parameters

enum : uint32_t
{
    // The bit positions jump (5, 10, 15, 16), so each value is a fixed part of the ABI, not the
    // next power of two.
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

enum : uint32_t
{
    // Flags for clap_host_params_t::rescan.
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

// id 0, flags 4, cookie 8, name 16 to 272, module 272 to 1296, then the three doubles at 1296,
// 1304 and 1312, for 1320 bytes.
struct clap_param_info_t
{
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The text has to fit out_buffer_capacity bytes.
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    // Exchanges parameter events outside process, through the same list types that process uses.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

struct clap_host_params_t
{
    void (*rescan) (const clap_host_t* host, uint32_t flags);
    void (*clear) (const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush) (const clap_host_t* host);
};

//==============================================================================
// State and streams

struct clap_istream_t
{
    void* ctx;
    // Otherwise the result counts the bytes actually read, which can be fewer than size, so a
    // reader keeps calling until it has what it needs or gets 0.
    int64_t (*read) (const clap_istream_t* stream, void* buffer, uint64_t size); // 0 = end, -1 = error
};

struct clap_ostream_t
{
    void* ctx;
    // Otherwise the result counts the bytes taken, which can be fewer than size, so a writer loops
    // over the rest.
    int64_t (*write) (const clap_ostream_t* stream, const void* buffer, uint64_t size); // -1 = error
};

struct clap_plugin_state_t
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t
{
    // Tells the host the plug-in's saved state has changed.
    void (*mark_dirty) (const clap_host_t* host);
};

//==============================================================================
// GUI

struct clap_window_t
{
    const char* api;
    // Every member is at offset 8. On Linux x86_64 the x11 window id is an 8-byte unsigned long.
    // On 64-bit Windows unsigned long has 4 bytes, but the pointer members still make the union 8
    // bytes, so sizeof is 16 on both.
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t
{
    // Three one-byte bools, then one byte of padding, so the widths start at 4.
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// Fifteen function pointers: 120 bytes, set_parent the eleventh (offset 80) and hide the fifteenth
// (offset 112).
struct clap_plugin_gui_t
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
};

struct clap_host_gui_t
{
    void (*resize_hints_changed) (const clap_host_t* host);
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    // was_destroyed tells the host whether the plug-in's window is gone, not just hidden.
    void (*closed) (const clap_host_t* host, bool was_destroyed);
};

//==============================================================================
// Timers, file descriptors, latency, thread check

struct clap_plugin_timer_support_t
{
    // timer_id is the id that register_timer returned; the event loop ignores ids it did not
    // register for its owner.
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t
{
    // On success, the new id is written through timer_id; the event loop still treats a true
    // return with CLAP_INVALID_ID as a failure.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
};

enum : uint32_t
{
    // The event loop registers descriptors with CLAP_POSIX_FD_READ.
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support_t
{
    // flags carries the CLAP_POSIX_FD_* conditions that fired on fd.
    void (*on_fd) (const clap_plugin_t* plugin, int fd, uint32_t flags);
};

struct clap_host_posix_fd_support_t
{
    bool (*register_fd) (const clap_host_t* host, int fd, uint32_t flags);
    bool (*modify_fd) (const clap_host_t* host, int fd, uint32_t flags);
    // The event loop calls register_fd and unregister_fd, never modify_fd.
    bool (*unregister_fd) (const clap_host_t* host, int fd);
};

struct clap_plugin_latency_t
{
    uint32_t (*get) (const clap_plugin_t* plugin);
};

struct clap_host_latency_t
{
    // Lets the plug-in tell the host that the value from clap_plugin_latency_t::get changed.
    void (*changed) (const clap_host_t* host);
};

struct clap_host_thread_check_t
{
    bool (*is_main_thread) (const clap_host_t* host);
    bool (*is_audio_thread) (const clap_host_t* host);
};

} // extern "C"

//==============================================================================
// The layout every host expects (x86_64 / LLP64 with 8-byte pointers).

#if UINTPTR_MAX == 0xffffffffffffffffu
static_assert (sizeof (clap_version_t) == 12 && alignof (clap_version_t) == 4);
// The layout checks only compile where pointers are 8 bytes; on any other target they are skipped.
// Here, the 12-byte version plus 4 bytes of padding puts the first function pointer at 16.
static_assert (sizeof (clap_plugin_entry_t) == 40 && offsetof (clap_plugin_entry_t, init) == 16
               && offsetof (clap_plugin_entry_t, get_factory) == 32);
static_assert (sizeof (clap_plugin_factory_t) == 24);
static_assert (sizeof (clap_plugin_descriptor_t) == 88 && offsetof (clap_plugin_descriptor_t, id) == 16
               && offsetof (clap_plugin_descriptor_t, features) == 80);
// process is the eighth member: 2 data pointers plus 5 functions before it, 7 × 8 = 56 bytes, plus
// the 16-byte start = 72.
static_assert (sizeof (clap_plugin_t) == 96 && offsetof (clap_plugin_t, init) == 16
               && offsetof (clap_plugin_t, process) == 72 && offsetof (clap_plugin_t, on_main_thread) == 88);
static_assert (sizeof (clap_host_t) == 88 && offsetof (clap_host_t, host_data) == 16
               && offsetof (clap_host_t, get_extension) == 56 && offsetof (clap_host_t, request_callback) == 80);
// Two 4-byte counts share one 8-byte slot (40 and 44), so in_events and out_events follow at 48
// and 56.
static_assert (sizeof (clap_process_t) == 64 && offsetof (clap_process_t, transport) == 16
               && offsetof (clap_process_t, audio_inputs_count) == 40 && offsetof (clap_process_t, audio_outputs_count) == 44
               && offsetof (clap_process_t, out_events) == 56);
static_assert (sizeof (clap_audio_buffer_t) == 32 && offsetof (clap_audio_buffer_t, channel_count) == 16
               && offsetof (clap_audio_buffer_t, constant_mask) == 24);
static_assert (sizeof (clap_event_header_t) == 16 && alignof (clap_event_header_t) == 4
               && offsetof (clap_event_header_t, space_id) == 8 && offsetof (clap_event_header_t, type) == 10
               && offsetof (clap_event_header_t, flags) == 12);
// These offsets pin the two padding gaps in the record: 4 bytes before cookie and 6 bytes before
// value.
static_assert (sizeof (clap_event_param_value_t) == 56 && offsetof (clap_event_param_value_t, param_id) == 16
               && offsetof (clap_event_param_value_t, cookie) == 24 && offsetof (clap_event_param_value_t, note_id) == 32
               && offsetof (clap_event_param_value_t, port_index) == 36 && offsetof (clap_event_param_value_t, channel) == 38
               && offsetof (clap_event_param_value_t, key) == 40 && offsetof (clap_event_param_value_t, value) == 48);
static_assert (sizeof (clap_event_param_gesture_t) == 20 && alignof (clap_event_param_gesture_t) == 4);
static_assert (sizeof (clap_input_events_t) == 24 && sizeof (clap_output_events_t) == 16);
// A 256-byte name after the 4-byte id ends at 260, which is why port_type needs padding from 268
// to 272.
static_assert (sizeof (clap_audio_port_info_t) == 288 && offsetof (clap_audio_port_info_t, name) == 4
               && offsetof (clap_audio_port_info_t, flags) == 260 && offsetof (clap_audio_port_info_t, channel_count) == 264
               && offsetof (clap_audio_port_info_t, port_type) == 272 && offsetof (clap_audio_port_info_t, in_place_pair) == 280);
static_assert (sizeof (clap_plugin_audio_ports_t) == 16);
static_assert (sizeof (clap_audio_port_configuration_request_t) == 32
               && offsetof (clap_audio_port_configuration_request_t, port_index) == 4
               && offsetof (clap_audio_port_configuration_request_t, channel_count) == 8
               && offsetof (clap_audio_port_configuration_request_t, port_type) == 16
               && offsetof (clap_audio_port_configuration_request_t, port_details) == 24);
static_assert (sizeof (clap_plugin_configurable_audio_ports_t) == 16);
// 16 + 256 = 272 for module, and 272 + 1024 = 1296 for the doubles.
static_assert (sizeof (clap_param_info_t) == 1320 && offsetof (clap_param_info_t, cookie) == 8
               && offsetof (clap_param_info_t, name) == 16 && offsetof (clap_param_info_t, module) == 272
               && offsetof (clap_param_info_t, min_value) == 1296 && offsetof (clap_param_info_t, max_value) == 1304
               && offsetof (clap_param_info_t, default_value) == 1312);
static_assert (sizeof (clap_plugin_params_t) == 48 && sizeof (clap_host_params_t) == 24);
static_assert (sizeof (clap_istream_t) == 16 && sizeof (clap_ostream_t) == 16);
static_assert (sizeof (clap_plugin_state_t) == 16 && sizeof (clap_host_state_t) == 8);
// Both checks point at the same union slot, which holds on Linux and on Windows alike.
static_assert (sizeof (clap_window_t) == 16 && offsetof (clap_window_t, x11) == 8
               && offsetof (clap_window_t, win32) == 8);
// No pointer or 8-byte member, so 4-byte alignment and 12 bytes in all.
static_assert (sizeof (clap_gui_resize_hints_t) == 12 && alignof (clap_gui_resize_hints_t) == 4
               && offsetof (clap_gui_resize_hints_t, aspect_ratio_width) == 4
               && offsetof (clap_gui_resize_hints_t, aspect_ratio_height) == 8);
static_assert (sizeof (clap_plugin_gui_t) == 120 && offsetof (clap_plugin_gui_t, set_parent) == 80
               && offsetof (clap_plugin_gui_t, hide) == 112);
static_assert (sizeof (clap_host_gui_t) == 40);
static_assert (sizeof (clap_plugin_timer_support_t) == 8 && sizeof (clap_host_timer_support_t) == 16);
static_assert (sizeof (clap_plugin_posix_fd_support_t) == 8 && sizeof (clap_host_posix_fd_support_t) == 24);
static_assert (sizeof (clap_plugin_latency_t) == 8 && sizeof (clap_host_latency_t) == 8);
static_assert (sizeof (clap_host_thread_check_t) == 16);
#endif
