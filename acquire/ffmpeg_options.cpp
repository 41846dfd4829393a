// What FFmpeg's encoders offer a person on their property page: whether a
// quality, a bit rate and key frames apply, and the encoder's own options
// read from its option table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquire/ffmpeg_encoder.h"
#include "winui/ffmpeg_api.h"

namespace {

// The widest range of whole numbers a track bar spans; a wider option (a
// threshold or a count without a useful bound) is left to FFmpeg's default.
constexpr double kMaxSpan = 10000;
// The bit rates a sound encoder is tried with, in kbit/s.
constexpr int64_t kAudioBitRates[] = {32, 48, 64, 96, 128, 160, 192, 256, 320};

bool Numeric(int Type) {
  return Type == AV_OPT_TYPE_INT || Type == AV_OPT_TYPE_INT64 || Type == AV_OPT_TYPE_UINT64 ||
         Type == AV_OPT_TYPE_FLOAT || Type == AV_OPT_TYPE_DOUBLE;
}

bool Integer(int Type) { return Type == AV_OPT_TYPE_INT || Type == AV_OPT_TYPE_INT64 || Type == AV_OPT_TYPE_UINT64; }

// "b_strategy" as "B strategy".
std::string Caption(const char* Name) {
  std::string s(Name);
  for (char& ch : s)
    if (ch == '_' || ch == '-') ch = ' ';
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

bool FitsInt32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// An integer option's named values (its unit's constants) within its range,
// its default among them; fewer than two: none.
std::vector<std::pair<int32_t, std::string>> Constants(const TVXFFmpegApi* f, const AVClass* const* Class,
                                                       const AVOption* Option) {
  std::vector<std::pair<int32_t, std::string>> out;
  const AVOption* o = nullptr;
  while ((o = f->av_opt_next(Class, o))) {
    if (o->type != AV_OPT_TYPE_CONST || !o->unit || std::strcmp(o->unit, Option->unit) != 0) continue;
    const int64_t v = o->default_val.i64;
    if (double(v) < Option->min || double(v) > Option->max || !FitsInt32(double(v))) continue;
    if (std::none_of(out.begin(), out.end(), [&](const auto& c) { return c.first == v; }))
      out.push_back({int32_t(v), o->name});
  }
  const int64_t def = Option->default_val.i64;
  if (!out.empty() && FitsInt32(double(def)) &&
      std::none_of(out.begin(), out.end(), [&](const auto& c) { return c.first == def; }))
    out.insert(out.begin(), {int32_t(def), "default"});
  if (out.size() < 2) out.clear();
  return out;
}

}  // namespace

const AVOption* TVXFFmpegEncoder::RateFactor(const AVCodec* Codec) {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!f || !Codec || !Codec->priv_class || Codec->type != AVMEDIA_TYPE_VIDEO) return nullptr;
  const AVOption* o = nullptr;
  while ((o = f->av_opt_next(&Codec->priv_class, o)))
    if (std::strcmp(o->name, "crf") == 0 && Numeric(o->type)) return o;
  return nullptr;
}

TVXFFmpegEncoder::TTraits TVXFFmpegEncoder::Traits(const std::string& Codec) {
  TTraits t;
  const TVXFFmpegApi* f = VXFFmpeg();
  const AVCodec* c = f ? f->avcodec_find_encoder_by_name(Codec.c_str()) : nullptr;
  if (!c) return t;
  const AVCodecDescriptor* d = f->avcodec_descriptor_get(c->id);
  const int props = d ? d->props : 0;
  t.Lossy = (props & AV_CODEC_PROP_LOSSY) || !(props & AV_CODEC_PROP_LOSSLESS);
  t.KeyFrames = c->type == AVMEDIA_TYPE_VIDEO && !(props & AV_CODEC_PROP_INTRA_ONLY);
  return t;
}

std::vector<TVXFFmpegEncoder::TOption> TVXFFmpegEncoder::Options(const std::string& Codec) {
  std::vector<TOption> out;
  const TVXFFmpegApi* f = VXFFmpeg();
  const AVCodec* c = f ? f->avcodec_find_encoder_by_name(Codec.c_str()) : nullptr;
  if (!c || !c->priv_class) return out;
  const int media = c->type == AVMEDIA_TYPE_VIDEO ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM;
  const AVOption* rateFactor = RateFactor(c);
  std::vector<int> fields;  // options that are another's alias share its field
  const AVOption* o = nullptr;
  while ((o = f->av_opt_next(&c->priv_class, o))) {
    if (o->type == AV_OPT_TYPE_CONST || o == rateFactor) continue;
    if (!(o->flags & AV_OPT_FLAG_ENCODING_PARAM) || !(o->flags & media) ||
        (o->flags & (AV_OPT_FLAG_READONLY | AV_OPT_FLAG_DEPRECATED)))
      continue;
    if (std::find(fields.begin(), fields.end(), o->offset) != fields.end()) continue;
    TOption opt;
    opt.Key = o->name;
    TVXControlInfo& info = opt.Info;
    info.Name = Caption(o->name);
    if (o->help) info.Hint = o->help;
    if (o->type == AV_OPT_TYPE_BOOL) {
      // A switch, or with "automatic" as a third value a choice.
      info.Default = int32_t(o->default_val.i64);
      if (o->min < 0) {
        info.Kind = vxckChoice;
        info.Choices = {{-1, "auto"}, {0, "off"}, {1, "on"}};
        info.Min = -1;
      } else {
        info.Kind = vxckSwitch;
      }
      info.Max = 1;
    } else if (Integer(o->type) && o->unit) {
      info.Choices = Constants(f, &c->priv_class, o);
      if (info.Choices.empty()) continue;
      info.Kind = vxckChoice;
      info.Default = int32_t(o->default_val.i64);
    } else if (Numeric(o->type)) {
      const double span = o->max - o->min;
      if (!(span > 0) || span > kMaxSpan) continue;
      const bool whole = Integer(o->type);
      // Decimals for a fractional option over a small range: steps of a
      // hundredth up to 10, of a tenth up to 100.
      info.Decimals = whole ? 0 : span <= 10 ? 2 : span <= 100 ? 1 : 0;
      const double scale = std::pow(10.0, info.Decimals);
      const double def = whole ? double(o->default_val.i64) : o->default_val.dbl;
      info.Kind = vxckRange;
      info.Min = int32_t(std::ceil(o->min * scale));
      info.Max = int32_t(std::floor(o->max * scale));
      info.Default = int32_t(std::clamp(std::nearbyint(def * scale), double(info.Min), double(info.Max)));
    } else {
      continue;  // texts, sizes, flag sets, ...
    }
    fields.push_back(o->offset);
    out.push_back(std::move(opt));
  }
  return out;
}

double TVXFFmpegEncoder::OptionValue(const TOption& Option, int32_t Value) {
  return double(Value) / std::pow(10.0, Option.Info.Decimals);
}

std::vector<int64_t> TVXFFmpegEncoder::AudioBitRates(const std::string& Codec, int Rate, int Channels, int64_t& Own) {
  std::vector<int64_t> out;
  Own = 0;
  if (!Traits(Codec).Lossy) return out;
  std::unique_ptr<TVXFFmpegEncoder> e = OpenAudio(Codec, Rate, Channels, {}, false);
  if (!e || e->Context()->bits_per_coded_sample > 0) return out;
  Own = e->Context()->bit_rate;
  // A rate the encoder takes and keeps.
  for (const int64_t k : kAudioBitRates) {
    TVXEncoderSettings s;
    s.BitRate = k * 1000;
    e = OpenAudio(Codec, Rate, Channels, s, false);
    if (e && e->Context()->bit_rate == s.BitRate) out.push_back(s.BitRate);
  }
  return out;
}
