/*
 * Turns a positive finite double into decimal digits and an exponent using only 64-bit integer
 * arithmetic. DoubleDigits splits the double into significand and exponent, and builds the bounds
 * halfway to its neighbours. It normalizes all three and multiplies them by a cached power of ten,
 * chosen so that the products carry a small binary exponent. Generate then takes digits off the
 * scaled upper bound until what is left fits inside the interval's width, and Round moves the last
 * digit toward the scaled value.
 */
#include "Common/DoubleDigits.h"

#include <cstdint>
#include <cstring>

namespace {

// A floating value f × 2^e with a 64-bit significand.
struct Fp {
    uint64_t f;
    int e;
};

Fp Minus(Fp x, Fp y) { return {x.f - y.f, x.e}; }

// The upper 64 bits of the product, rounded.
Fp Times(Fp x, Fp y) {
    // The four 32-by-32 partial products cannot overflow 64 bits, and the middle sum gathers the
    // carries from the low halves before the top half is formed.
    const uint64_t a = x.f >> 32, b = x.f & 0xFFFFFFFFu, c = y.f >> 32, d = y.f & 0xFFFFFFFFu;
    const uint64_t ac = a * c, bc = b * c, ad = a * d, bd = b * d;
    uint64_t middle = (bd >> 32) + (ad & 0xFFFFFFFFu) + (bc & 0xFFFFFFFFu);
    // Adding half of the dropped 32-bit weight rounds the product to the nearest value instead of
    // truncating it.
    middle += uint64_t(1) << 31;
    // Keeping the upper 64 of 128 bits divides by 2^64, so the exponent gains 64.
    return {ac + (ad >> 32) + (bc >> 32) + (middle >> 32), x.e + y.e + 64};
}

// Shifts left until the top bit is set; a zero significand would never end the loop.
Fp Normalized(Fp x) {
    while ((x.f >> 63) == 0) {
        x.f <<= 1;
        --x.e;
    }
    return x;
}

Fp NormalizedTo(Fp x, int e) { return {x.f << (x.e - e), e}; }

struct CachedPower {
    uint64_t f;
    int e;
    int k;
};

// 10^k for k = -300, -292, ..., 324, each significand rounded to the nearest.
constexpr CachedPower kCachedPowers[] = {
    {0xAB70FE17C79AC6CA, -1060, -300},
    {0xFF77B1FCBEBCDC4F, -1034, -292},
    {0xBE5691EF416BD60C, -1007, -284},
    {0x8DD01FAD907FFC3C, -980, -276},
    {0xD3515C2831559A83, -954, -268},
    {0x9D71AC8FADA6C9B5, -927, -260},
    {0xEA9C227723EE8BCB, -901, -252},
    {0xAECC49914078536D, -874, -244},
    {0x823C12795DB6CE57, -847, -236},
    {0xC21094364DFB5637, -821, -228},
    {0x9096EA6F3848984F, -794, -220},
    {0xD77485CB25823AC7, -768, -212},
    {0xA086CFCD97BF97F4, -741, -204},
    {0xEF340A98172AACE5, -715, -196},
    {0xB23867FB2A35B28E, -688, -188},
    {0x84C8D4DFD2C63F3B, -661, -180},
    {0xC5DD44271AD3CDBA, -635, -172},
    {0x936B9FCEBB25C996, -608, -164},
    {0xDBAC6C247D62A584, -582, -156},
    {0xA3AB66580D5FDAF6, -555, -148},
    {0xF3E2F893DEC3F126, -529, -140},
    {0xB5B5ADA8AAFF80B8, -502, -132},
    {0x87625F056C7C4A8B, -475, -124},
    {0xC9BCFF6034C13053, -449, -116},
    {0x964E858C91BA2655, -422, -108},
    {0xDFF9772470297EBD, -396, -100},
    {0xA6DFBD9FB8E5B88F, -369, -92},
    {0xF8A95FCF88747D94, -343, -84},
    {0xB94470938FA89BCF, -316, -76},
    {0x8A08F0F8BF0F156B, -289, -68},
    {0xCDB02555653131B6, -263, -60},
    {0x993FE2C6D07B7FAC, -236, -52},
    {0xE45C10C42A2B3B06, -210, -44},
    {0xAA242499697392D3, -183, -36},
    {0xFD87B5F28300CA0E, -157, -28},
    {0xBCE5086492111AEB, -130, -20},
    {0x8CBCCC096F5088CC, -103, -12},
    {0xD1B71758E219652C, -77, -4},
    {0x9C40000000000000, -50, 4},
    {0xE8D4A51000000000, -24, 12},
    {0xAD78EBC5AC620000, 3, 20},
    {0x813F3978F8940984, 30, 28},
    {0xC097CE7BC90715B3, 56, 36},
    {0x8F7E32CE7BEA5C70, 83, 44},
    {0xD5D238A4ABE98068, 109, 52},
    {0x9F4F2726179A2245, 136, 60},
    {0xED63A231D4C4FB27, 162, 68},
    {0xB0DE65388CC8ADA8, 189, 76},
    {0x83C7088E1AAB65DB, 216, 84},
    {0xC45D1DF942711D9A, 242, 92},
    {0x924D692CA61BE758, 269, 100},
    {0xDA01EE641A708DEA, 295, 108},
    {0xA26DA3999AEF774A, 322, 116},
    {0xF209787BB47D6B85, 348, 124},
    {0xB454E4A179DD1877, 375, 132},
    {0x865B86925B9BC5C2, 402, 140},
    {0xC83553C5C8965D3D, 428, 148},
    {0x952AB45CFA97A0B3, 455, 156},
    {0xDE469FBD99A05FE3, 481, 164},
    {0xA59BC234DB398C25, 508, 172},
    {0xF6C69A72A3989F5C, 534, 180},
    {0xB7DCBF5354E9BECE, 561, 188},
    {0x88FCF317F22241E2, 588, 196},
    {0xCC20CE9BD35C78A5, 614, 204},
    {0x98165AF37B2153DF, 641, 212},
    {0xE2A0B5DC971F303A, 667, 220},
    {0xA8D9D1535CE3B396, 694, 228},
    {0xFB9B7CD9A4A7443C, 720, 236},
    {0xBB764C4CA7A44410, 747, 244},
    {0x8BAB8EEFB6409C1A, 774, 252},
    {0xD01FEF10A657842C, 800, 260},
    {0x9B10A4E5E9913129, 827, 268},
    {0xE7109BFBA19C0C9D, 853, 276},
    {0xAC2820D9623BF429, 880, 284},
    {0x80444B5E7AA7CF85, 907, 292},
    {0xBF21E44003ACDD2D, 933, 300},
    {0x8E679C2F5E44FF8F, 960, 308},
    {0xD433179D9C8CB841, 986, 316},
    {0x9E19DB92B4E31BA9, 1013, 324},
};

// The scaled value's binary exponent is kept at or above this (and below -32).
constexpr int kAlpha = -60;

// The cached power c = 10^-k for which alpha <= e + c.e + 64 <= gamma.
CachedPower CachedPowerFor(int e) {
    const int f = kAlpha - e - 1;
    const int k = (f * 78913) / (1 << 18) + (f > 0 ? 1 : 0);
    // The table starts at -300 in steps of 8, and adding 7 before dividing picks the first entry
    // at or above k: k = -299 gives index 1, the entry for -292.
    const int index = (300 + k + 7) / 8;
    return kCachedPowers[index];
}

// n = 4321 first meets 1000 at i = 6 and returns 4 with pow10 = 1000; n = 0 returns 1 with pow10 =
// 1, so a zero integer part still yields one digit.
int LargestPow10(uint32_t n, uint32_t& pow10) {
    static const uint32_t powers[] = {1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
    for (int i = 0; i < 10; ++i)
        if (n >= powers[i]) {
            pow10 = powers[i];
            return 10 - i;
        }
    pow10 = 1;
    return 1;
}

// Brings the last digit closer to the value while it stays inside the interval.
void Round(char* digits, int length, uint64_t dist, uint64_t delta, uint64_t rest, uint64_t tenK) {
    // rest is how far the digits lie below the scaled upper bound, and dist is how far the value
    // lies below it. Lowering the last digit adds tenK to rest. The loop continues while the
    // digits are still above the value, the step stays within the interval width delta, and the
    // step lands closer to the value.
    while (rest < dist && delta - rest >= tenK && (rest + tenK < dist || dist - rest > rest + tenK - dist)) {
        --digits[length - 1];
        rest += tenK;
    }
}

int Generate(char* digits, int& decimalExponent, Fp low, Fp w, Fp high) {
    uint64_t delta = Minus(high, low).f;
    uint64_t dist = Minus(high, w).f;
    // one is 1 in the scaled units, so p1 is high's integer part and p2 its fraction; with the
    // exponent between kAlpha and -32, p1 fits 32 bits.
    const Fp one{uint64_t(1) << -high.e, high.e};
    uint32_t p1 = static_cast<uint32_t>(high.f >> -one.e);
    uint64_t p2 = high.f & (one.f - 1);
    uint32_t pow10 = 0;
    int n = LargestPow10(p1, pow10);
    int length = 0;
    while (n > 0) {
        const uint32_t d = p1 / pow10;
        p1 %= pow10;
        digits[length++] = static_cast<char>('0' + d);
        --n;
        const uint64_t rest = (uint64_t(p1) << -one.e) + p2;
        // Once what remains of high below these digits is within delta, the digits already name a
        // value inside the interval; the n integer digits not produced go into decimalExponent.
        if (rest <= delta) {
            decimalExponent += n;
            Round(digits, length, dist, delta, rest, uint64_t(pow10) << -one.e);
            return length;
        }
        pow10 /= 10;
    }
    int m = 0;
    // Each pass multiplies the fraction by ten and takes its integer part as the next digit,
    // scaling delta and dist alike so the stop test stays in the same units.
    for (;;) {
        p2 *= 10;
        const uint64_t d = p2 >> -one.e;
        p2 &= one.f - 1;
        digits[length++] = static_cast<char>('0' + d);
        ++m;
        delta *= 10;
        dist *= 10;
        if (p2 <= delta) break;
    }
    decimalExponent -= m;
    Round(digits, length, dist, delta, p2, one.f);
    return length;
}

}  // namespace

int DoubleDigits(double value, char* digits, int& decimalExponent) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const int biased = static_cast<int>(bits >> 52);
    const Fp v = biased == 0 ? Fp{fraction, 1 - 1075} : Fp{fraction + (uint64_t(1) << 52), biased - 1075};
    // The interval of the values that round to value, its lower half narrower at a power of two.
    const bool lowerCloser = fraction == 0 && biased > 1;
    // For 1.0, v = 2^52 × 2^-52 and its lower neighbour is half as far, so plus = (2^53 + 1) ×
    // 2^-53 and minus = (2^54 - 1) × 2^-54, that is 1 + 2^-53 and 1 - 2^-54.
    const Fp plus{2 * v.f + 1, v.e - 1};
    const Fp minus = lowerCloser ? Fp{4 * v.f - 1, v.e - 2} : Fp{2 * v.f - 1, v.e - 1};
    const Fp high = Normalized(plus);
    const Fp low = NormalizedTo(minus, high.e);
    // 2f + 1 has exactly one more bit than f at an exponent one lower, so w comes out with high's
    // exponent, which Generate's subtraction needs.
    const Fp w = Normalized(v);

    const CachedPower cached = CachedPowerFor(high.e);
    const Fp c{cached.f, cached.e};
    const Fp scaled = Times(w, c), scaledLow = Times(low, c), scaledHigh = Times(high, c);
    // Narrowed by one unit on each side: the products are rounded.
    const Fp safeLow{scaledLow.f + 1, scaledLow.e}, safeHigh{scaledHigh.f - 1, scaledHigh.e};
    decimalExponent = -cached.k;
    return Generate(digits, decimalExponent, safeLow, scaled, safeHigh);
}
