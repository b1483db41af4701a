#pragma once
// The sound libraries, loaded when sound is first needed instead of when the program starts:
// libsndfile and PortAudio pull in codecs and sound-server clients whose loading would cost the
// window's start-up about a sixth of its time. Each table is loaded once, never unloaded, and
// is safe to ask for from any thread.
#include <alsa/asoundlib.h>
#include <portaudio.h>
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

struct TPortAudioLibrary {
  decltype(&::Pa_Initialize) Initialize;
  decltype(&::Pa_Terminate) Terminate;
  decltype(&::Pa_GetErrorText) GetErrorText;
  decltype(&::Pa_GetLastHostErrorInfo) GetLastHostErrorInfo;
  decltype(&::Pa_GetDeviceCount) GetDeviceCount;
  decltype(&::Pa_GetDefaultOutputDevice) GetDefaultOutputDevice;
  decltype(&::Pa_GetDeviceInfo) GetDeviceInfo;
  decltype(&::Pa_OpenStream) OpenStream;
  decltype(&::Pa_StartStream) StartStream;
  decltype(&::Pa_WriteStream) WriteStream;
  decltype(&::Pa_GetStreamWriteAvailable) GetStreamWriteAvailable;
  decltype(&::Pa_StopStream) StopStream;
  decltype(&::Pa_AbortStream) AbortStream;
  decltype(&::Pa_CloseStream) CloseStream;
};

struct TAlsaLibrary {
  decltype(&::snd_lib_error_set_handler) lib_error_set_handler;
  snd_lib_error_handler_t* lib_error;  // the handler in use
};

// JACK's client library, through which PortAudio looks for a JACK server while it initialises.
// Only its report callbacks are used: the variables that hold them.
struct TJackLibrary {
  void (**error_callback)(const char*);
  void (**info_callback)(const char*);
};

// Each raises EMediaError naming the library and the loader's reason when it cannot be loaded.
const TSndFileLibrary& SndFile();
const TPortAudioLibrary& PortAudio();
const TAlsaLibrary& Alsa();
// Null when JACK's library is not on the machine: PortAudio then has no JACK server to look for.
const TJackLibrary* Jack();

}  // namespace chorvane
