// The per-channel engine's aarch64 rows, as entries of its table of candidates
// (channel_engine.h): the operations' formulas (closed_neon.h), then the tables looked up
// in NEON registers (byte_neon.h). Each runs its
// region through a RowChain whose last row is the tables' scalar row. Included by
// channel_engine.h on aarch64 only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/byte_neon.h"
#include "engine/closed_neon.h"

namespace qk::channel_engine {

inline int32_t field_lookups_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<2, FieldBytes>& r) {
    return field_row_neon(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_field_lookups(ChannelCall<Pixel, Op>& call) {
    const FieldBytes s = split_fields(call.tables());
    run_rows<Pixel>(call.f,
                    VectorChain<2, FieldBytes, Level::Neon, &field_lookups_row>({&call.tables(), &s}, call.level));
}

// One table for all three channels stays in registers and takes 3-byte pixels as they
// lie; 4-byte pixels keep byte 3 by the split rows.
template <class Pixel, class Op>
bool shared_lookups_accept(ChannelCall<Pixel, Op>& call) {
    return Pixel::bytes == 3 && tables_shared(call.tables());
}

inline int32_t shared_lookups_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<3, uint8_t>& r) {
    return same3_row_neon(r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_shared_lookups(ChannelCall<Pixel, Op>& call) {
    const ByteTables& t = call.tables();
    if constexpr (Pixel::bytes == 3)
        run_rows<Pixel>(call.f, VectorChain<3, uint8_t, Level::Neon, &shared_lookups_row>({&t, t.b}, call.level));
}

template <int Bytes>
int32_t byte_lookups_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, NeonByteTables>& r) {
    if constexpr (Bytes == 3) return byte3_row_neon(*r.vectors, src, dst, width);
    else return byte4_row_neon(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_byte_lookups(ChannelCall<Pixel, Op>& call) {
    const ByteTables& t = call.tables();
    const NeonByteTables n{t.b, t.g, t.r};
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, NeonByteTables, Level::Neon, &byte_lookups_row<Pixel::bytes>>(
                                {&t, &n}, call.level));
}

template <class Op>
bool closed_form_of(const ChannelSet<typename Op::Channel>& p, ClosedBytes& form) {
    if constexpr (HasClosedForm<Op>) return Op::closed(p, form);
    else return false;
}

// The operation's formula, where it gives the tables' values (which finish the row).
template <class Pixel, class Op>
bool closed_lookups_accept(ChannelCall<Pixel, Op>& call) {
    return closed_form_of<Op>(call.p, call.form) && closed_holds(call.form, call.tables());
}

template <int Bytes>
int32_t closed_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, ClosedBytes>& r) {
    if constexpr (Bytes == 3) return closed3_row_neon(*r.vectors, src, dst, width);
    else return closed4_row_neon(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_closed_rows(ChannelCall<Pixel, Op>& call) {
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, ClosedBytes, Level::Neon, &closed_row<Pixel::bytes>>(
                                {&call.tables(), &call.form}, call.level));
}

template <class Pixel, class Op>
constexpr auto arch_candidates() {
    using C = ChannelCandidate<Pixel, Op>;
    if constexpr (Pixel::bytes == 2) {
        return std::array{
            C{"field lookups", Level::Neon, kFieldTableLeast, true, nullptr, &run_field_lookups<Pixel, Op>},
        };
    } else {
        return std::array{
            C{"closed forms", Level::Neon, kByteTableLeast, true, &closed_lookups_accept<Pixel, Op>,
              &run_closed_rows<Pixel, Op>},
            C{"shared lookups", Level::Neon, kSameTablePixels, true, &shared_lookups_accept<Pixel, Op>,
              &run_shared_lookups<Pixel, Op>},
            C{"byte lookups", Level::Neon, kByteTableLeast, true, nullptr, &run_byte_lookups<Pixel, Op>},
        };
    }
}

}  // namespace qk::channel_engine
