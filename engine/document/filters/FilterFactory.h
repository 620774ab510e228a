// The filter factory: Stream::applyFilters and Stream::createDecoder (declared
// with the Stream class) turn a stream dictionary's "Filter" and
// "DecodeParms" entries (or the inline-image abbreviations "F" and "DP")
// into a chain of decoders over a stream.
//
// Names compare byte for byte. A name that matches no decoder the factory
// makes, and a filter array element that is not a name, give an EmptyStream,
// so the stream reads as empty; a "Filter" value of any other kind leaves the
// data undecoded. Parameters are read only from a dictionary and only when
// they have the expected kind; otherwise their defaults apply.
#pragma once

// The most decoders one filter array may stack. Each level of a chain adds a
// level of recursion to every reset and read, so a longer array would let a
// file overflow the stack: the elements past this bound are replaced by one
// EmptyStream, as an unknown filter would be.
constexpr int kMaxFilterChainLength = 16;
