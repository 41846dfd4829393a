// ALSA's library (libasound) bound at run time by soname, as the other
// device back ends are: the sound inputs of the audio capture category and
// the default output of the audio renderer. Include only where the calls
// are made.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

#define VX_ALSA_FUNCTIONS(X)   \
  X(snd_pcm_open)              \
  X(snd_pcm_close)             \
  X(snd_pcm_set_params)        \
  X(snd_pcm_readi)             \
  X(snd_pcm_writei)            \
  X(snd_pcm_recover)           \
  X(snd_pcm_drain)             \
  X(snd_device_name_hint)      \
  X(snd_device_name_get_hint)  \
  X(snd_device_name_free_hint) \
  X(snd_lib_error_set_handler)

struct TVXAlsaApi {
#define VX_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
  VX_ALSA_FUNCTIONS(VX_ALSA_MEMBER)
#undef VX_ALSA_MEMBER
};

// The table, or null when the library or one of its functions is missing.
// ALSA's own error messages are silenced.
const TVXAlsaApi* VXAlsa();
// Points the binding at another soname; only before the first use (false
// once bound).
bool VXAlsaSetSoname(const std::string& Name);
