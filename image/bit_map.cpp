/*
 * Gives the mask its own construction, copying and kind answers while GrayImage does all sample
 * work; clone and detach are overridden so that the new object stays a BitMap instead of becoming
 * plain grey.
 */
#include "image/bit_map.h"

#include <utility>

namespace orlix {

BitMap::BitMap() = default;

BitMap::BitMap(GrayImage&& pixels) noexcept : GrayImage(std::move(pixels)) {}

BitMap::BitMap(const BitMap& other) : GrayImage(other) {}

BitMap::BitMap(BitMap&& other) noexcept : GrayImage(std::move(other)) {}

BitMap::~BitMap() = default;

std::unique_ptr<BaseImage> BitMap::clone() const { return std::make_unique<BitMap>(*this); }

std::unique_ptr<BaseImage> BitMap::detach() { return std::make_unique<BitMap>(std::move(*this)); }

int BitMap::kind() const { return kKindBitMap; }
const char* BitMap::kindName() const { return "BitMap"; }

}  // namespace orlix
