// The look into a bundle, without unpacking it: which kind of archive it is,
// what its directory says it unpacks to, and whether it is whole.
//
// Pure: bytes in (through a ByteSource), a listing out. Nothing here trusts a
// stated count, size or offset for an allocation or a loop bound: memory is
// a few fixed buffers, and every walk moves forward through the file.
#pragma once

#include "transfer/rules/archive/byte_source.h"
#include "transfer/rules/archive/listing.h"

namespace transfer::archive {

// By signature alone; Kind::none when none matches (or the file is empty).
// Never Kind::packet: a packet has no signature, the caller knows it by name.
Kind identify(const ByteSource& source);

// The member headers, walked from start to end: the kind, the count, the
// stated sizes, and the structure's verdict.
Listing read_directory(const ByteSource& source, const MemberVisitor& visit = {});

// read_directory, and the members' data checked where the reader can (the
// CRC-32 of stored and deflated ZIP members, of stored ARJ members).
Listing verify(const ByteSource& source, const MemberVisitor& visit = {});

// A loose FTN packet: its header (type 2), its messages, and the
// terminator. Counts at its own size.
Listing read_packet(const ByteSource& source);

}  // namespace transfer::archive
