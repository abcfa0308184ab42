// The nine alert effects as pure functions of the time since an effect was fired: how long each
// plays, and how bright each key is at a given moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "rgb/colour.h"
#include "settings/settings.h"

namespace glintry::alert {

// A flash is lit this long, then dark as long.
inline constexpr Duration flashOn = std::chrono::milliseconds(150);
// One pulse.
inline constexpr Duration pulseLen = std::chrono::seconds(1);
// A wave crossing the board, then all its keys lit for a rest.
inline constexpr Duration waveLen = std::chrono::seconds(1);
inline constexpr Duration waveRest = std::chrono::milliseconds(500);
// A fade, and the cycle of a fade held until cleared.
inline constexpr Duration fadeLen = std::chrono::seconds(3);
// A sparkle, and how long one pattern of it shows.
inline constexpr Duration sparkleLen = std::chrono::seconds(3);
inline constexpr Duration sparkleOn = std::chrono::milliseconds(120);
// One ripple.
inline constexpr Duration rippleLen = std::chrono::milliseconds(1500);
// One breath.
inline constexpr Duration breatheLen = std::chrono::seconds(4);
// The chase's head running once over all its keys.
inline constexpr Duration chaseLap = std::chrono::milliseconds(1200);

// How many flashes and pulses one effect plays.
inline constexpr int kFlashes = 3;
inline constexpr int kPulses = 3;

// The effect's natural length; none for "hold", "breathe", "chase" and unknown words.
std::optional<Duration> Length(std::string_view effect);

// When an effect of the rule ends, counted from its start: Seconds when above 0, else none when
// Until is set, else the natural length. None means it plays until it is stopped.
std::optional<Duration> End(const settings::Rule& r);

// Whether an effect of the rule fired `t` ago is over.
bool Done(const settings::Rule& r, Duration t);

// The time an effect draws with: a held "fade" repeats every 3 s, "wave" and "ripple" every 1.5 s.
Duration Phase(const settings::Rule& r, Duration t);

// Brightness factors from 0 to 1 at the (phased) time t.
double Flash(Duration t);
double Pulse(Duration t);
double Breathe(Duration t);
// A linear fade over `length`.
double Fade(Duration t, Duration length);
// How long the rule's fade takes: 3 s when held, else Seconds but at least 3 s.
Duration FadeLength(const settings::Rule& r);
// Dark until the wave front, moving right over 1 s, reaches x (0 at the left, 1 at the right).
double Wave(Duration t, double x);
// The sparkle's per-key, per-slot hash and factor.
uint32_t SparkleHash(int64_t led, int64_t slot);
double Sparkle(Duration t, int64_t led);

// The factor of an effect drawn key by key ("hold", "flash", "pulse", "breathe", "fade", "wave",
// "sparkle"; any other word is steady) for one key at position x, at phased time t.
double Factor(const settings::Rule& r, Duration t, int64_t led, double x);

// The chase's factor for key i of n at phased time t: full at the head, fading over the three keys
// behind it (wrapping past the start), 15 % elsewhere.
double Chase(Duration t, size_t i, size_t n);

// The ripple's brightness at `distance` key units from its source at time t (within 0 to 1.5 s):
// a ring one key wide on each side of radius 8 keys a second, fading out over the ripple. The
// source key itself is always at the fade's level.
double Ripple(Duration t, double distance, bool source);
// The ripple ring's radius in key units at time t: it spreads 8 keys a second.
double RippleRadius(Duration t);

// Each 8-bit component multiplied by f (limited to 0..1) and cut to an integer.
rgb::Colour Scale(rgb::Colour c, double f);

}  // namespace glintry::alert
