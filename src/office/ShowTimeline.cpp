// Click steps of a slide's animation timeline made automatic, and the length
// of its main sequence.
#include "office/ShowTimeline.h"

#include <com/sun/star/animations/AnimationNodeType.hpp>
#include <com/sun/star/animations/Event.hpp>
#include <com/sun/star/animations/EventTrigger.hpp>
#include <com/sun/star/animations/Timing.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/presentation/EffectNodeType.hpp>

#include <algorithm>
#include <vector>

namespace office::detail {

using namespace css;

namespace {

sal_Int16 NodeType(const Reference<animations::XAnimationNode>& node)
{
    sal_Int16 type = presentation::EffectNodeType::DEFAULT;
    for (const auto& value : node->getUserData())
        if (value.Name == "node-type")
            value.Value >>= type;
    return type;
}

std::vector<Reference<animations::XAnimationNode>> Children(const Reference<animations::XAnimationNode>& node)
{
    std::vector<Reference<animations::XAnimationNode>> children;
    Reference<container::XEnumerationAccess> access(node, uno::UNO_QUERY);
    if (!access.is())
        return children;
    Reference<container::XEnumeration> it = access->createEnumeration();
    while (it.is() && it->hasMoreElements()) {
        Reference<animations::XAnimationNode> child(it->nextElement(), uno::UNO_QUERY);
        if (child.is())
            children.push_back(child);
    }
    return children;
}

// A begin or duration given in seconds; a missing value counts as 0.
std::optional<double> Seconds(const uno::Any& value)
{
    if (!value.hasValue())
        return 0.0;
    double seconds = 0;
    if (value >>= seconds)
        return std::max(0.0, seconds);
    return std::nullopt;
}

bool IsContainer(sal_Int16 type)
{
    return type == animations::AnimationNodeType::PAR || type == animations::AnimationNodeType::SEQ ||
           type == animations::AnimationNodeType::ITERATE;
}

// Seconds from a node's begin until it has ended.
std::optional<double> ActiveSeconds(const Reference<animations::XAnimationNode>& node)
{
    const sal_Int16 type = node->getType();
    // A command (start a movie, pause it) is over as soon as it is given,
    // whatever duration the deck notes for it.
    if (type == animations::AnimationNodeType::COMMAND)
        return 0.0;
    std::optional<double> simple;
    const uno::Any duration = node->getDuration();
    double seconds = 0;
    animations::Timing timing = animations::Timing_MEDIA;
    if (duration >>= seconds) {
        simple = std::max(0.0, seconds);
    } else if (IsContainer(type) &&
               (!duration.hasValue() || ((duration >>= timing) && timing == animations::Timing_INDEFINITE))) {
        // A container without a duration of its own ends with its children.
        const bool sequential = type == animations::AnimationNodeType::SEQ;
        double extent = 0;
        for (const auto& child : Children(node)) {
            const std::optional<double> begin = Seconds(child->getBegin());
            const std::optional<double> length = ActiveSeconds(child);
            if (!begin || !length)
                return std::nullopt;
            extent = sequential ? extent + *begin + *length : std::max(extent, *begin + *length);
        }
        simple = extent;
    } else if (!duration.hasValue() && type != animations::AnimationNodeType::AUDIO) {
        simple = 0.0;  // a property set at once, a command without a time
    } else {
        return std::nullopt;  // the media's own length, or indefinite
    }
    double repeats = 1;
    const uno::Any repeatCount = node->getRepeatCount();
    if (repeatCount.hasValue() && !(repeatCount >>= repeats))
        return std::nullopt;
    double active = *simple * std::max(repeats, 1.0);
    double repeatDuration = 0;
    if (node->getRepeatDuration() >>= repeatDuration)
        active = std::max(0.0, repeatDuration);
    if (node->getAutoReverse())
        active *= 2;
    return active;
}

Reference<animations::XAnimationNode> MainSequence(const Reference<animations::XAnimationNode>& root)
{
    if (!root.is())
        return {};
    for (const auto& child : Children(root))
        if (NodeType(child) == presentation::EffectNodeType::MAIN_SEQUENCE)
            return child;
    return {};
}

} // namespace

bool IsClickBegin(const uno::Any& begin)
{
    animations::Timing timing = animations::Timing_MEDIA;
    if ((begin >>= timing) && timing == animations::Timing_INDEFINITE)
        return true;
    animations::Event event;
    if (begin >>= event)
        return event.Trigger == animations::EventTrigger::ON_NEXT ||
               (event.Trigger == animations::EventTrigger::ON_CLICK && !event.Source.hasValue());
    uno::Sequence<uno::Any> conditions;
    if (begin >>= conditions)
        return std::any_of(conditions.begin(), conditions.end(), [](const uno::Any& c) { return IsClickBegin(c); });
    return false;
}

int AutomateClicks(const Reference<animations::XAnimationNode>& root, double secondsPerStep)
{
    if (!root.is())
        return 0;
    const double step = std::max(0.0, secondsPerStep);
    int count = 0;
    for (const auto& sequence : Children(root)) {
        const sal_Int16 type = NodeType(sequence);
        if (type == presentation::EffectNodeType::MAIN_SEQUENCE) {
            // The main sequence plays its groups one after the other; a group
            // whose begin is a time starts that long after the one before it.
            for (const auto& group : Children(sequence))
                if (IsClickBegin(group->getBegin())) {
                    group->setBegin(uno::Any(step));
                    ++count;
                }
        } else if (type == presentation::EffectNodeType::INTERACTIVE_SEQUENCE) {
            // Started by a click on a shape; one that names no shape would
            // never start: it starts with the slide.
            if (IsClickBegin(sequence->getBegin()))
                sequence->setBegin(uno::Any(0.0));
            for (const auto& group : Children(sequence))
                if (IsClickBegin(group->getBegin()))
                    group->setBegin(uno::Any(0.0));
        }
    }
    return count;
}

std::optional<double> MainSequenceSeconds(const Reference<animations::XAnimationNode>& root)
{
    const Reference<animations::XAnimationNode> sequence = MainSequence(root);
    if (!sequence.is())
        return 0.0;
    double seconds = 0;
    for (const auto& group : Children(sequence)) {
        const std::optional<double> begin = Seconds(group->getBegin());
        const std::optional<double> length = ActiveSeconds(group);
        if (!begin || !length)
            return std::nullopt;
        seconds += *begin + *length;
    }
    return seconds;
}

} // namespace office::detail
