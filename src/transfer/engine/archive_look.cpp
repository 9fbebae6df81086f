/*
 * Weighs or checks a bundle through archive readers that fetch bytes by offset from its open file.
 * Weighing opens the bundle itself and always yields a number, falling back to the file size with
 * a note. Checking uses the caller's open file and pairs the verdict with the read error that the
 * source kept.
 */
#include "transfer/engine/archive_look.h"

#include <cerrno>

#include "transfer/engine/destination.h"
#include "transfer/rules/bundle_filter.h"

namespace transfer {

bool FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::size_t got = 0;
  if (platform::Error e = platform::read_file_at(file_, offset, into.data(), into.size(), &got)) {
    if (error_ == 0) error_ = e;
    return false;
  }
  // Shorter than its size as found: the file shrank under the look.
  if (got != into.size()) {
    if (error_ == 0) error_ = EBUSY;
    return false;
  }
  return true;
}

Weight weigh_bundle(const platform::File& dir, const std::string& name, std::uint64_t file_size) {
  Weight weight{file_size, false, {}};
  platform::File file;
  platform::Status status;
  if (open_source(dir, name, &file, &status) != 0) {
    weight.note = "could not be opened";
    return weight;
  }
  // The size of the file just opened replaces the caller's figure, which stands only when the open
  // fails.
  weight.bytes = status.size;
  // A loose packet is not unpacked: what it writes is its own size.
  if (is_packet_name(name)) {
    weight.stated = true;
    return weight;
  }
  const FileSource source(file, status.size);
  const archive::Listing listing = archive::read_directory(source);
  if (listing.sizes_read) {
    weight.bytes = listing.unpacked;
    weight.stated = true;
    return weight;
  }
  // Reached only without usable sizes, so even a whole archive gets a note here.
  const std::string kind(archive::kind_name(listing.kind));
  switch (listing.verdict.condition) {
    case archive::Condition::whole:
      weight.note = kind + ": a member's size is not stated";
      break;
    case archive::Condition::not_checked:
      weight.note = kind + ": " + listing.verdict.reason;
      break;
    case archive::Condition::damaged:
    case archive::Condition::unreadable:
      weight.note = listing.verdict.reason;
      break;
  }
  // Must follow the switch: it replaces whatever note the condition gave a 7z.
  if (listing.kind == archive::Kind::seven_zip) weight.note = "7z: sizes not read";
  return weight;
}

Check check_bundle(const platform::File& file, const std::string& name,
                   const platform::Status& status) {
  const FileSource source(file, status.size);
  Check check;
  check.listing = is_packet_name(name) ? archive::read_packet(source) : archive::verify(source);
  // An unreadable verdict with no read error recorded becomes EIO, so error is nonzero whenever
  // unreadable() holds.
  if (check.unreadable()) check.error = source.error() != 0 ? source.error() : EIO;
  return check;
}

}  // namespace transfer
