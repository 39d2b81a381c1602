// The per-channel engine's x86 rows, widest first, as entries of its table of candidates
// (channel_engine.h): the AVX-512 permutes and formulas, then the AVX2 formulas and
// shuffles. Each runs its region through a RowChain whose last row is the scalar row of
// its kind. Included by channel_engine.h on x86 only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/byte_avx2.h"
#include "engine/channel_avx512.h"
#include "engine/closed_avx2.h"
#include "engine/field_avx2.h"

namespace qk::channel_engine {

// Where the AVX-512 formula rows take a region in place of the permute rows. The threshold
// and the right shift with an add are faster, except in place on regions past the cache
// (64-bit code: from about 20 MB the permutes took 0.72-0.84 of their time, below 15 MB
// 1.1-1.5 times it; bench/NOTES.md). The formulas on 16-bit lanes are slower than the
// permutes where these hold their tables in registers (64-bit code), but skip filling the
// tables, which small regions feel most.
inline constexpr int64_t kWordFormulaPixels = 1 << 14;
inline constexpr int64_t kFormulaInPlaceBytes = int64_t{16} << 20;

inline bool formula_rows_pay(const Frame& f, int bytes, ClosedBytes::Formula formula) {
    if (!ClosedLanes::covers(formula)) return false;
    if (sizeof(void*) == 4) return true;
    const int64_t pixels = int64_t{f.width} * f.height;
    const bool in_place = f.in_place || (f.target.data == f.source.data && f.target.pitch == f.source.pitch);
    if (in_place && pixels * bytes > kFormulaInPlaceBytes) return false;
    return formula == ClosedBytes::Formula::AtLeast || formula == ClosedBytes::Formula::ShiftRightAdd ||
           pixels < kWordFormulaPixels;
}

template <class Pixel, class Op>
bool byte_vectors_pay(ChannelCall<Pixel, Op>& call) {
    return call.f.width >= kByteVectorPixels;
}

template <class Op>
bool closed_form(const ChannelSet<typename Op::Channel>& p, ClosedBytes& form) {
    if constexpr (HasClosedForm<Op>) return Op::closed(p, form);
    else return false;
}

// --- 2-byte pixels ---------------------------------------------------------------------

inline FieldWords field_words(const FieldTables& t) {
    FieldWords w;
    const uint32_t* fields[3] = {t.r, t.g, t.b};
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 32; ++c) w.w[f][c] = static_cast<uint16_t>(fields[f][c]);
    return w;
}

inline int32_t field_permutes_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<2, FieldWords>& r) {
    return field_row_avx512(*r.vectors, src, dst, width);
}

inline int32_t field_shuffles_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<2, FieldBytes>& r) {
    return field_row_avx2(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_field_permutes(ChannelCall<Pixel, Op>& call) {
    const FieldWords w = field_words(call.tables());
    run_rows<Pixel>(call.f,
                    VectorChain<2, FieldWords, Level::Avx512, &field_permutes_row>({&call.tables(), &w}, call.level));
}

template <class Pixel, class Op>
void run_field_shuffles(ChannelCall<Pixel, Op>& call) {
    const FieldBytes s = split_fields(call.tables());
    run_rows<Pixel>(call.f,
                    VectorChain<2, FieldBytes, Level::Avx2, &field_shuffles_row>({&call.tables(), &s}, call.level));
}

// --- byte pixels -----------------------------------------------------------------------

template <class Pixel, class Op>
bool formula_rows_accept(ChannelCall<Pixel, Op>& call) {
    return closed_form<Op>(call.p, call.form) && formula_rows_pay(call.f, Pixel::bytes, call.form.formula);
}

template <class Pixel, class Op>
bool shared_tables_accept(ChannelCall<Pixel, Op>& call) {
    return tables_shared(call.tables());
}

// The AVX2 formula rows: where the operation's formula gives the tables' values.
template <class Pixel, class Op>
bool closed_vectors_accept(ChannelCall<Pixel, Op>& call) {
    return byte_vectors_pay(call) && closed_form<Op>(call.p, call.form) && closed_holds(call.form, call.tables());
}

// Channels sharing one table are looked up as they lie, with no gathering: every byte,
// and for 4-byte pixels byte 3 then put back as the target held it.
template <class Pixel, class Op>
bool same_vectors_accept(ChannelCall<Pixel, Op>& call) {
    return byte_vectors_pay(call) && tables_shared(call.tables());
}

template <class Pixel, class Op>
bool byte_vectors_accept(ChannelCall<Pixel, Op>& call) {
    return byte_vectors_pay(call);
}

template <class Pixel, class Op>
struct FormulaRows {
    const ClosedLanes* lanes;
    const ChannelSet<typename Op::Channel>* p;
};

template <class Pixel, class Op>
int32_t formula_row(const uint8_t* src, uint8_t* dst, int32_t width, const FormulaRows<Pixel, Op>& r) {
    if constexpr (Pixel::bytes == 3) return closed3_row_avx512(*r.lanes, src, dst, width);
    else return closed4_row_avx512(*r.lanes, src, dst, width);
}

template <class Pixel, class Op>
int32_t formula_direct_row(const uint8_t* src, uint8_t* dst, int32_t width, const FormulaRows<Pixel, Op>& r) {
    return direct_row<Pixel, Op>(src, dst, width, DirectRows<Pixel, Op>{r.p});
}

// The formulas the AVX-512 rows compute hold by their derivation: no table needed.
template <class Pixel, class Op>
void run_formula_rows(ChannelCall<Pixel, Op>& call) {
    ClosedLanes lanes;
    fill_closed_lanes(call.form, Pixel::bytes, lanes);
    using Rows = FormulaRows<Pixel, Op>;
    run_rows<Pixel>(call.f, RowChain<Pixel::bytes, Rows, At<Level::Avx512, &formula_row<Pixel, Op>>,
                                     At<Level::Scalar, &formula_direct_row<Pixel, Op>>>({&lanes, &call.p}, call.level));
}

template <int Bytes>
int32_t same_permutes_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, uint8_t>& r) {
    if constexpr (Bytes == 3) return same3_row_avx512(r.vectors, src, dst, width);
    else return same4_row_avx512(r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_same_permutes(ChannelCall<Pixel, Op>& call) {
    const ByteTables& t = call.tables();
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, uint8_t, Level::Avx512, &same_permutes_row<Pixel::bytes>>(
                                {&t, t.b}, call.level));
}

template <int Bytes>
int32_t byte_permutes_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, ByteChannels>& r) {
    if constexpr (Bytes == 3) return byte3_row_avx512(*r.vectors, src, dst, width);
    else return byte4_row_avx512(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_byte_permutes(ChannelCall<Pixel, Op>& call) {
    const ByteTables& t = call.tables();
    const ByteChannels channels{t.b, t.g, t.r};
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, ByteChannels, Level::Avx512, &byte_permutes_row<Pixel::bytes>>(
                                {&t, &channels}, call.level));
}

template <int Bytes>
int32_t closed_vectors_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, ClosedVectors>& r) {
    if constexpr (Bytes == 3) return closed3_row_avx2(*r.vectors, src, dst, width);
    else return closed4_row_avx2(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_closed_vectors(ChannelCall<Pixel, Op>& call) {
    ClosedVectors k;
    fill_closed_vectors(call.form, Pixel::bytes, k);
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, ClosedVectors, Level::Avx2, &closed_vectors_row<Pixel::bytes>>(
                                {&call.tables(), &k}, call.level));
}

template <int Bytes>
int32_t same_vectors_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, NibbleTables>& r) {
    if constexpr (Bytes == 3) return same3_row_avx2(*r.vectors, src, dst, width);
    else return same4_row_avx2(*r.vectors, src, dst, width);
}

template <int Bytes>
int32_t byte_vectors_row(const uint8_t* src, uint8_t* dst, int32_t width, const TableRows<Bytes, NibbleTables>& r) {
    if constexpr (Bytes == 3) return byte3_row_avx2(*r.vectors, src, dst, width);
    else return byte4_row_avx2(*r.vectors, src, dst, width);
}

template <class Pixel, class Op, bool Shared>
void run_byte_vectors(ChannelCall<Pixel, Op>& call) {
    const ByteTables& t = call.tables();
    NibbleTables n;
    fill_nibble_tables(t.b, t.g, t.r, n);
    constexpr auto row = Shared ? &same_vectors_row<Pixel::bytes> : &byte_vectors_row<Pixel::bytes>;
    run_rows<Pixel>(call.f, VectorChain<Pixel::bytes, NibbleTables, Level::Avx2, row>({&t, &n}, call.level));
}

template <class Pixel, class Op>
constexpr auto arch_candidates() {
    using C = ChannelCandidate<Pixel, Op>;
    if constexpr (Pixel::bytes == 2) {
        return std::array{
            C{"field permutes", Level::Avx512, kFieldTableLeast, true, nullptr, &run_field_permutes<Pixel, Op>},
            C{"field shuffles", Level::Avx2, kFieldTableLeast, true, nullptr, &run_field_shuffles<Pixel, Op>},
        };
    } else {
        return std::array{
            C{"formula lanes", Level::Avx512, kByteTableLeast, true, &formula_rows_accept<Pixel, Op>,
              &run_formula_rows<Pixel, Op>},
            C{"shared permutes", Level::Avx512, kSameTablePixels, true, &shared_tables_accept<Pixel, Op>,
              &run_same_permutes<Pixel, Op>},
            C{"byte permutes", Level::Avx512, kByteTableLeast, true, nullptr, &run_byte_permutes<Pixel, Op>},
            C{"closed vectors", Level::Avx2, kByteTableLeast, true, &closed_vectors_accept<Pixel, Op>,
              &run_closed_vectors<Pixel, Op>},
            C{"shared shuffles", Level::Avx2, kSameTablePixels, true, &same_vectors_accept<Pixel, Op>,
              &run_byte_vectors<Pixel, Op, true>},
            C{"byte shuffles", Level::Avx2, kByteTableLeast, true, &byte_vectors_accept<Pixel, Op>,
              &run_byte_vectors<Pixel, Op, false>},
        };
    }
}

}  // namespace qk::channel_engine
