#include "rules/tile_programs.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "rules/pass_tiles.hpp"

namespace zuvano {

namespace {

// The first n bits (all of them from 32 on), as the programs' first_bits.
std::uint32_t first_bits(std::size_t n) { return n >= 32 ? ~0u : (1u << n) - 1u; }

// The bits as read at fixed places, or every one when one lies past them.
std::uint32_t fixed_or_every(std::uint32_t bits) { return (bits >> kFixedPlaces) == 0 ? bits : kEveryOne; }

// Orders `items` by their key in the order of `Compare`, keeping their order
// within one key, and returns the runs of one key.
template <class Compare, class Item, class KeyOf>
auto group_stably(std::vector<Item>& items, KeyOf key_of) {
    using Key = decltype(key_of(items.front()));
    std::map<Key, std::vector<Item>, Compare> groups;
    for (const Item& item : items) groups[key_of(item)].push_back(item);
    std::vector<ProgramRun<Key>> runs;
    items.clear();
    for (auto& [key, group] : groups) {
        runs.push_back({key, static_cast<std::uint32_t>(items.size()), static_cast<std::uint32_t>(group.size())});
        items.insert(items.end(), group.begin(), group.end());
    }
    return runs;
}

}  // namespace

AuroraProgram aurora_program(const Frame& frame, const AuroraNeeds& needs) {
    AuroraProgram p;
    p.curtains = needs.curtains != 0;
    p.stars = needs.stars != 0;
    // The occluders in the loop where any is tested: their groups at fixed
    // places would multiply the programs (each a megabyte or two of the
    // rasteriser's memory) for little.
    const std::uint32_t occluders = needs.occluders & first_bits(std::min(frame.occluders.size(), kMaxOccluders));
    p.occluders = occluders == 0 ? 0 : kEveryOne;
    p.glows = fixed_or_every(needs.glows & first_bits(std::min(frame.rects.size(), kMaxOccluders)));
    return p;
}

std::vector<AuroraRun> group_by_program(const Frame& frame, std::vector<NeedsTile>& tiles) {
    // Descending: the programs that read the curtains' columns first.
    return group_stably<std::greater<>>(tiles, [&](const NeedsTile& t) { return aurora_program(frame, t.needs); });
}

std::uint32_t occluders_tested(const Frame& frame, const PixelRect& tile) {
    std::uint32_t tested = 0;
    const std::size_t n = std::min(frame.occluders.size(), kMaxOccluders);
    for (std::size_t i = 0; i < n; ++i) {
        const OccluderReach reach = occluder_reach(frame, frame.occluders[i], tile);
        if (reach == OccluderReach::Clear) continue;
        if (reach == OccluderReach::Unknown || i >= kFixedPlaces) return kEveryOne;
        tested |= 1u << i;
    }
    return tested;
}

std::vector<OccluderRun> group_by_occluders(const Frame& frame, std::vector<PixelRect>& rects) {
    return group_stably<std::less<>>(rects, [&](const PixelRect& r) { return occluders_tested(frame, r); });
}

}  // namespace zuvano
