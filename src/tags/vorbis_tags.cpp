// SPDX-License-Identifier: BSD-3-Clause
#include "tags/vorbis_tags.h"

namespace vornek {

TVorbisTags::TVorbisTags() {
  for (const char* key : kVorbisKeys) AddKey(key, TVarNull{});
}

void TVorbisTags::Assign(const TPersistent* source) {
  if (source == this) return;
  TAuTags::Assign(source);
  // A source that is not a TVorbisTags copies only the base values and leaves this store's further
  // comments as they were.
  if (const auto* tags = dynamic_cast<const TVorbisTags*>(source)) further_ = tags->further_;
}

void TVorbisTags::Clear() {
  TAuTags::Clear();
  // The base Clear does not know of the further comments, so they are dropped here.
  further_.clear();
}

}  // namespace vornek
