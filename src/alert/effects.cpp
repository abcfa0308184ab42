// The effects' timing and brightness.
#include "alert/effects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace glintry::alert {
namespace {

// Turns the time since an effect started into brightness, keeping no state between calls. End and
// Done decide when a rule's effect is over. Phase folds a running time into one cycle for the
// repeating effects, and Factor passes that phased time to the curve the rule names. Chase and
// Ripple have their own signatures and are not reached through Factor. Scale then applies a factor
// to a colour.
constexpr double kSparkleDim = 0.12;
constexpr double kChaseFloor = 0.15;
constexpr double kChaseTail = 3;     // keys over which the chase fades behind its head
constexpr double kRippleSpeed = 8;   // keys a second
constexpr double kBreatheLow = 0.3;  // a breath never goes dark

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// t modulo `period`, never negative.
Duration wrap(Duration t, Duration period) {
  // The remainder of a negative duration is zero or negative, so one period is added: -1 s in a 4
  // s period becomes 3 s.
  Duration m = t % period;
  return m < Duration::zero() ? m + period : m;
}

// Seconds as a duration, cut toward zero and kept within the range of a duration.
Duration fromSeconds(double s) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<Duration::rep>::max()) / 1e9;
  // Converting a double beyond the integer's range is undefined, so a huge value is capped before
  // the cast.
  if (s >= kMax) return Duration::max();
  return Duration(static_cast<Duration::rep>(s * 1e9));
}

}  // namespace

std::optional<Duration> Length(std::string_view effect) {
  if (effect == "flash") return kFlashes * 2 * flashOn;
  if (effect == "pulse") return kPulses * pulseLen;
  if (effect == "wave") return waveLen + waveRest;
  if (effect == "fade") return fadeLen;
  if (effect == "sparkle") return sparkleLen;
  if (effect == "ripple") return rippleLen;
  return std::nullopt;
}

std::optional<Duration> End(const settings::Rule& r) {
  if (r.Seconds > 0) return fromSeconds(r.Seconds);
  if (r.Until) return std::nullopt;
  return Length(r.Effect);
}

bool Done(const settings::Rule& r, Duration t) {
  auto end = End(r);
  return end && t >= *end;
}

Duration Phase(const settings::Rule& r, Duration t) {
  if (r.Effect == "fade" && r.Until) return wrap(t, fadeLen);
  // A ripple lasts 1.5 s, the same as a wave plus its rest, so one period serves both.
  if (r.Effect == "wave" || r.Effect == "ripple") return wrap(t, waveLen + waveRest);
  return t;
}

double Flash(Duration t) {
  auto slot = t.count() / flashOn.count();
  // Division cuts toward zero; stepping down gives a true floor, so -1 ms lands in the dark slot
  // -1, not the lit slot 0.
  if (t.count() < 0 && t.count() % flashOn.count() != 0) --slot;
  return slot % 2 == 0 ? 1 : 0;
}

double Pulse(Duration t) {
  return 0.5 * (1 - std::cos(2 * std::numbers::pi * seconds(wrap(t, pulseLen)) / seconds(pulseLen)));
}

double Breathe(Duration t) {
  return kBreatheLow +
         (1 - kBreatheLow) / 2 *
             (1 - std::cos(2 * std::numbers::pi * seconds(wrap(t, breatheLen)) / seconds(breatheLen)));
}

double Fade(Duration t, Duration length) { return 1 - seconds(t) / seconds(length); }

Duration FadeLength(const settings::Rule& r) {
  if (r.Until) return fadeLen;
  // With Seconds at 2 the fade still runs over 3 s, so it ends at a third of its brightness.
  return std::max(fromSeconds(r.Seconds), fadeLen);
}

// The crossing takes 1 s and x spans 0 to 1, so elapsed seconds serve directly as the front's
// position.
double Wave(Duration t, double x) { return x > seconds(t) ? 0 : 1; }

uint32_t SparkleHash(int64_t led, int64_t slot) {
  // Unsigned arithmetic wraps, so the same key and slot give the same hash and a pattern holds for
  // its 120 ms without being stored.
  uint32_t h = static_cast<uint32_t>(led) * 2654435761u ^ static_cast<uint32_t>(slot) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

double Sparkle(Duration t, int64_t led) {
  auto slot = t.count() / sparkleOn.count();
  if (t.count() < 0 && t.count() % sparkleOn.count() != 0) --slot;
  return SparkleHash(led, slot) % 3 == 0 ? 1 : kSparkleDim;
}

double Factor(const settings::Rule& r, Duration t, int64_t led, double x) {
  const std::string& e = r.Effect;
  if (e == "flash") return Flash(t);
  if (e == "pulse") return Pulse(t);
  if (e == "breathe") return Breathe(t);
  if (e == "fade") return Fade(t, FadeLength(r));
  if (e == "wave") return Wave(t, x);
  if (e == "sparkle") return Sparkle(t, led);
  return 1;
}

double Chase(Duration t, size_t i, size_t n) {
  if (n == 0) return kChaseFloor;
  const double u = seconds(wrap(t, chaseLap)) / seconds(chaseLap);
  const double keys = static_cast<double>(n);
  // Adding keys before fmod keeps the lag from going negative when i < n. With n = 10 and the head
  // at 5, key 4 lags 1 and gets 0.67, while key 9 lags 6 and gets the floor.
  const double lag = std::fmod(u * keys - static_cast<double>(i) + keys, keys);
  return std::max(kChaseFloor, 1 - lag / kChaseTail);
}

double RippleRadius(Duration t) { return kRippleSpeed * seconds(t); }

double Ripple(Duration t, double distance, bool source) {
  const double fade = 1 - seconds(t) / seconds(rippleLen);
  // At 0.5 s the radius is 4, so a key at distance 4.5 gets 0.5, times a fade of 0.67.
  const double v = source ? 1 : std::max(0.0, 1 - std::abs(distance - RippleRadius(t)));
  return v * fade;
}

rgb::Colour Scale(rgb::Colour c, double f) {
  // Written as a negation so that NaN gives the default colour too, as does the negative factor of
  // a fade past its end.
  if (!(f > 0)) return {};
  if (f > 1) f = 1;
  auto part = [f](uint8_t v) { return static_cast<uint8_t>(static_cast<double>(v) * f); };
  return {part(c.R), part(c.G), part(c.B)};
}

}  // namespace glintry::alert
