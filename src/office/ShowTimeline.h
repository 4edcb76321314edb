#pragma once
// A slide's animation timeline as the office's slide show plays it: which
// effect groups wait for a click (in whatever form the import left their
// begin), making them start by themselves, and how long the main sequence
// takes once nothing waits. UNO side of the office adapter: only the sources
// of this folder include it.
#include <com/sun/star/animations/XAnimationNode.hpp>

#include <optional>

#include "office/UnoSupport.h"

namespace office::detail {

// Whether a begin waits for the user: "indefinite", the next click (the
// office's "next" event, which OOXML and binary PowerPoint click effects
// become), a click that names no shape, or a list of conditions holding one
// of these.
bool IsClickBegin(const css::uno::Any& begin);

// The effect groups of the slide's main sequence that wait for a click begin
// secondsPerStep after the group before them has ended (the first one after
// the slide's start), and interactive sequences whose click names no shape
// start with the slide. Returns the number of groups of the main sequence
// changed. root is the slide's timing root (may be null).
int AutomateClicks(const Reference<css::animations::XAnimationNode>& root, double secondsPerStep);

// Seconds from the slide's start until its main sequence has ended, once no
// group waits for a click; 0 without a main sequence. Empty when a part of it
// has no length known before the show (a begin on another event, a media
// node that plays for its media's length, an indefinite duration).
std::optional<double> MainSequenceSeconds(const Reference<css::animations::XAnimationNode>& root);

} // namespace office::detail
