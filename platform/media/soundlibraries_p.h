#pragma once
// The sound libraries, loaded when sound is first needed instead of when the program starts:
// libsndfile and ALSA pull in codecs and sound-server clients whose loading would cost the
// window's start-up about a sixth of its time. Each table is loaded once, never unloaded, and
// is safe to ask for from any thread.
#include <alsa/asoundlib.h>
#include <sndfile.h>

namespace chorvane {

struct TSndFileLibrary {
  decltype(&::sf_open) open;
  decltype(&::sf_close) close;
  decltype(&::sf_error) error;
  decltype(&::sf_strerror) strerror;
  decltype(&::sf_error_number) error_number;
  decltype(&::sf_seek) seek;
  decltype(&::sf_readf_short) readf_short;
  decltype(&::sf_readf_float) readf_float;
};

// ALSA's library: the default device is opened and played through it directly, so that nothing
// but that device and the plugins it names is loaded.
struct TAlsaLibrary {
  decltype(&::snd_config_update) config_update;
  decltype(&::snd_config_update_free_global) config_update_free_global;
  decltype(&::snd_config_update_ref) config_update_ref;
  decltype(&::snd_config_unref) config_unref;
  decltype(&::snd_config_search_definition) config_search_definition;
  decltype(&::snd_config_delete) config_delete;
  decltype(&::snd_strerror) strerror;
  decltype(&::snd_pcm_open) pcm_open;
  decltype(&::snd_pcm_set_params) pcm_set_params;
  decltype(&::snd_pcm_prepare) pcm_prepare;
  decltype(&::snd_pcm_writei) pcm_writei;
  decltype(&::snd_pcm_recover) pcm_recover;
  decltype(&::snd_pcm_drain) pcm_drain;
  decltype(&::snd_pcm_drop) pcm_drop;
  decltype(&::snd_pcm_close) pcm_close;
};

// Each raises EMediaError naming the library and the loader's reason when it cannot be loaded.
const TSndFileLibrary& SndFile();
const TAlsaLibrary& Alsa();

}  // namespace chorvane
