// The DSTU 4145-2002 curves of degree 173, 179, 191, 233 and 431 in the type II optimal
// normal basis of their field (bit i = the coordinate of beta^(2^i)): the standard
// polynomial-basis curves of the same degree carried over by a field isomorphism (computed
// independently of the primitives, tests/outside/morlack/make_normal_basis_curves.py). The
// curves keep their order n and cofactor (see Dstu4145Curves.h). Big-endian hex. The
// protection library builds its built-in normal-basis curves from this table.
#pragma once

namespace standards {

struct NormalCurve {
    int m;
    const char* b;
    const char* gCompressed; // x with bit 0 replaced by Tr(y/x)
};

inline constexpr NormalCurve kNormalCurves[] = {
    {173, "1e4760d8a6678702ea89229005dc2f98c9c87ebc2718",
     "17613f27ade42dec0bb66cc429c794386346ec5b33b4"},
    {179, "1ace9e827c5468dd0cb9793021837e47af27334f4d061",
     "6cda185821d19bf81254f939bf86f5aa613aef6ae5b84"},
    {191, "172bb9b5ca5c9c70e41f78c785c839aa75dbf4ef222eabf",
     "63bc46807234d682af974ce8d80c3c5b1c265a3c1a7fbb4e"},
    {233, "62255aa5771803242520edae340e54a9049f0138acf95a3483e002e793",
     "1aeb43f8927e0f1efe27fdfd79b55a94e76dbfc93d48d359a3d49d948e0"},
    {431, "3d3f3a7c0bf29e99ddb2a60c942040a7e3f06f58987b052d75ad5913d94003808b7bd7b7f2cca4fd2eb068ffd5ec53616e3fb80bd1b",
     "31eb64f2817ec35aa83d305b0bbd38a7aefbfda9ec65330be7726fc13bf3c84203c1b0b91db640a590031a606db1faadc6c58ae6e2d0"},
};

} // namespace standards
