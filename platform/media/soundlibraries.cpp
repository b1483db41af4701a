#include "platform/media/soundlibraries_p.h"

#include <dlfcn.h>

#include <string>

#include "platform/media/mediaerror.h"

namespace chorvane {

namespace {

class TLibrary {
 public:
  explicit TLibrary(const char* soname) : soname_(soname) {
    // Kept for the rest of the process: a sound library does not unload cleanly.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) Fail(dlerror());
  }

  template <class T>
  void Bind(T& target, const char* symbol) const {
    void* address = dlsym(handle_, symbol);
    if (address == nullptr) Fail(std::string("no symbol ") + symbol);
    target = reinterpret_cast<T>(address);
  }

 private:
  [[noreturn]] void Fail(const char* reason) const { Fail(std::string(reason ? reason : "")); }
  [[noreturn]] void Fail(const std::string& reason) const {
    throw EMediaError(std::string("Cannot load the sound library ") + soname_ + ": " + reason);
  }

  const char* soname_;
  void* handle_ = nullptr;
};

TSndFileLibrary LoadSndFile() {
  const TLibrary library("libsndfile.so.1");
  TSndFileLibrary api{};
  library.Bind(api.open, "sf_open");
  library.Bind(api.close, "sf_close");
  library.Bind(api.error, "sf_error");
  library.Bind(api.strerror, "sf_strerror");
  library.Bind(api.error_number, "sf_error_number");
  library.Bind(api.seek, "sf_seek");
  library.Bind(api.readf_short, "sf_readf_short");
  library.Bind(api.readf_float, "sf_readf_float");
  return api;
}

// ALSA's own messages (a device it does not know, a card that is missing) would go to stderr, also
// where a person sees the window; the error that the caller raises says what failed and names
// the device.
void IgnoreAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                       const char* /*format*/, ...) {}

TAlsaLibrary LoadAlsa() {
  const TLibrary library("libasound.so.2");
  TAlsaLibrary api{};
  library.Bind(api.config_update, "snd_config_update");
  library.Bind(api.config_update_free_global, "snd_config_update_free_global");
  library.Bind(api.config_update_ref, "snd_config_update_ref");
  library.Bind(api.config_unref, "snd_config_unref");
  library.Bind(api.config_search_definition, "snd_config_search_definition");
  library.Bind(api.config_delete, "snd_config_delete");
  library.Bind(api.strerror, "snd_strerror");
  library.Bind(api.pcm_open, "snd_pcm_open");
  library.Bind(api.pcm_set_params, "snd_pcm_set_params");
  library.Bind(api.pcm_prepare, "snd_pcm_prepare");
  library.Bind(api.pcm_writei, "snd_pcm_writei");
  library.Bind(api.pcm_recover, "snd_pcm_recover");
  library.Bind(api.pcm_drain, "snd_pcm_drain");
  library.Bind(api.pcm_drop, "snd_pcm_drop");
  library.Bind(api.pcm_close, "snd_pcm_close");
  decltype(&::snd_lib_error_set_handler) setErrorHandler = nullptr;
  library.Bind(setErrorHandler, "snd_lib_error_set_handler");
  setErrorHandler(&IgnoreAlsaMessage);
  return api;
}

}  // namespace

const TSndFileLibrary& SndFile() {
  static const TSndFileLibrary api = LoadSndFile();
  return api;
}

const TAlsaLibrary& Alsa() {
  static const TAlsaLibrary api = LoadAlsa();
  return api;
}

}  // namespace chorvane
