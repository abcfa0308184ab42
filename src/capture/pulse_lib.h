// The sound server's client library, loaded the first time audio is captured or asked about:
// it pulls in some thirty libraries of its own that only the engine needs.
#pragma once

#include <pulse/pulseaudio.h>

#include "base/error.h"

namespace glintry::capture {

// clang-format off
#define GLINTRY_PULSE_FUNCTIONS(X) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_server_info) \
  X(pa_context_get_source_info_list) \
  X(pa_context_get_state) \
  X(pa_context_new) \
  X(pa_context_set_state_callback) \
  X(pa_context_unref) \
  X(pa_gettimeofday) \
  X(pa_operation_cancel) \
  X(pa_operation_get_state) \
  X(pa_operation_unref) \
  X(pa_stream_connect_record) \
  X(pa_stream_disconnect) \
  X(pa_stream_drop) \
  X(pa_stream_get_sample_spec) \
  X(pa_stream_get_state) \
  X(pa_stream_new) \
  X(pa_stream_peek) \
  X(pa_stream_readable_size) \
  X(pa_stream_set_read_callback) \
  X(pa_stream_set_state_callback) \
  X(pa_stream_unref) \
  X(pa_strerror) \
  X(pa_mainloop_free) \
  X(pa_mainloop_get_api) \
  X(pa_mainloop_iterate) \
  X(pa_mainloop_new) \
  X(pa_timeval_add) \
  X(pa_usec_to_bytes)
// clang-format on

// The library's functions this backend calls, each under its own name.
struct PulseLib {
#define GLINTRY_PULSE_FIELD(name) decltype(&::name) name = nullptr;
  GLINTRY_PULSE_FUNCTIONS(GLINTRY_PULSE_FIELD)
#undef GLINTRY_PULSE_FIELD
};

// Loads the library once for the process; later calls give the first call's result.
Result<const PulseLib*> LoadPulse();

}  // namespace glintry::capture
