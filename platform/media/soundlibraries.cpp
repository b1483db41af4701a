#include "platform/media/soundlibraries.h"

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

TPortAudioLibrary LoadPortAudio() {
  const TLibrary library("libportaudio.so.2");
  TPortAudioLibrary api{};
  library.Bind(api.Initialize, "Pa_Initialize");
  library.Bind(api.Terminate, "Pa_Terminate");
  library.Bind(api.GetErrorText, "Pa_GetErrorText");
  library.Bind(api.GetLastHostErrorInfo, "Pa_GetLastHostErrorInfo");
  library.Bind(api.GetDeviceCount, "Pa_GetDeviceCount");
  library.Bind(api.GetDefaultOutputDevice, "Pa_GetDefaultOutputDevice");
  library.Bind(api.GetDeviceInfo, "Pa_GetDeviceInfo");
  library.Bind(api.OpenStream, "Pa_OpenStream");
  library.Bind(api.StartStream, "Pa_StartStream");
  library.Bind(api.WriteStream, "Pa_WriteStream");
  library.Bind(api.GetStreamWriteAvailable, "Pa_GetStreamWriteAvailable");
  library.Bind(api.StopStream, "Pa_StopStream");
  library.Bind(api.AbortStream, "Pa_AbortStream");
  library.Bind(api.CloseStream, "Pa_CloseStream");
  return api;
}

TAlsaLibrary LoadAlsa() {
  const TLibrary library("libasound.so.2");
  TAlsaLibrary api{};
  library.Bind(api.lib_error_set_handler, "snd_lib_error_set_handler");
  library.Bind(api.lib_error, "snd_lib_error");
  return api;
}

const TJackLibrary* LoadJack() {
  void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static TJackLibrary api{};
  api.error_callback =
      reinterpret_cast<void (**)(const char*)>(dlsym(handle, "jack_error_callback"));
  api.info_callback = reinterpret_cast<void (**)(const char*)>(dlsym(handle, "jack_info_callback"));
  if (api.error_callback == nullptr || api.info_callback == nullptr) return nullptr;
  return &api;
}

}  // namespace

const TSndFileLibrary& SndFile() {
  static const TSndFileLibrary api = LoadSndFile();
  return api;
}

const TPortAudioLibrary& PortAudio() {
  static const TPortAudioLibrary api = LoadPortAudio();
  return api;
}

const TAlsaLibrary& Alsa() {
  static const TAlsaLibrary api = LoadAlsa();
  return api;
}

const TJackLibrary* Jack() {
  static const TJackLibrary* const api = LoadJack();
  return api;
}

}  // namespace chorvane
