// The exact limb kernels: division checked against the identity
// u = q × v + r with r < v, on operands built from limb values near the edges
// of the base (0, 1, B/2, B-1 …), which drive the quotient estimate into its
// correction and add-back steps; and digit conversion round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/builtins/bignum.h"

namespace {

size_t trimmed(const std::vector<Limb>& x) {
    size_t n = x.size();
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
}

TEST(Limbs, DivisionInvertsMultiplication) {
    std::mt19937_64 gen(1);
    const Limb edges[] = {0, 1, kLimbBase - 1, kLimbBase - 2, kLimbBase / 2, kLimbBase / 2 - 1, 999999};
    auto pick = [&]() -> Limb {
        return gen() % 3 ? edges[gen() % 7] : Limb(gen() % kLimbBase);
    };
    for (int i = 0; i < 200000; ++i) {
        size_t nv = 1 + gen() % 5, nq = 1 + gen() % 4;
        std::vector<Limb> v(nv), q(nq), r(nv);
        for (Limb& x : v) x = pick();
        for (Limb& x : q) x = pick();
        for (Limb& x : r) x = pick();
        if (v[nv - 1] == 0) v[nv - 1] = 1 + Limb(gen() % (kLimbBase - 1));
        r[nv - 1] = Limb(gen() % v[nv - 1]);  // r < v
        // u = q × v + r
        std::vector<Limb> u(nv + nq + 1, 0);
        size_t nu = limbs_mul(q.data(), trimmed(q), v.data(), nv, u.data());
        uint64_t carry = 0;
        for (size_t k = 0; k < u.size(); ++k) {
            uint64_t t = carry + u[k] + (k < nv ? r[k] : 0);
            u[k] = Limb(t % kLimbBase);
            carry = t / kLimbBase;
        }
        nu = trimmed(u);
        std::vector<Limb> gq(nu + 1), gr(nv + 1);
        size_t ngq, ngr;
        limbs_divmod(u.data(), nu, v.data(), nv, gq.data(), &ngq, gr.data(), &ngr);
        ASSERT_EQ(ngq, trimmed(q)) << "case " << i;
        ASSERT_TRUE(std::equal(q.begin(), q.begin() + ptrdiff_t(ngq), gq.begin())) << "case " << i;
        ASSERT_EQ(ngr, trimmed(r)) << "case " << i;
        ASSERT_TRUE(std::equal(r.begin(), r.begin() + ptrdiff_t(ngr), gr.begin())) << "case " << i;
    }
}

TEST(Limbs, DigitConversionRoundTrips) {
    const uint8_t digits[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3};
    for (size_t count = 1; count <= sizeof digits; ++count) {
        for (size_t zeros : {0u, 1u, 8u, 9u, 10u, 27u}) {
            std::vector<Limb> limbs(limbs_for_digits(count + zeros));
            size_t n = limbs_from_digits(digits, count, zeros, limbs.data());
            std::vector<uint8_t> back(9 * limbs.size() + 9);
            size_t length = limbs_to_digits(limbs.data(), n, back.data());
            ASSERT_EQ(length, count + zeros);
            EXPECT_EQ(limbs_digit_count(limbs.data(), n), length);
            EXPECT_TRUE(std::equal(digits, digits + count, back.begin()));
            EXPECT_TRUE(std::all_of(back.begin() + ptrdiff_t(count), back.begin() + ptrdiff_t(length),
                                    [](uint8_t d) { return d == 0; }));
        }
    }
}

}  // namespace
