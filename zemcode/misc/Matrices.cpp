// Matrix4 operations. Row-major storage with column-vector points, so
// "multiply on the left" means combining whole rows: translate adds
// multiples of row 3 to rows 0..2, rotateZ mixes rows 0 and 1.
#include "Matrices.h"

#include <cmath>
#include <cstring>

namespace {
// An absolute limit on the determinant, shared by both inversion paths. It does not grow or shrink
// with the matrix: a uniform scale of 0.02 has a 3x3 determinant of 0.000008 and so counts as
// singular.
constexpr float _mat_eps = 0.00001f;
constexpr float _mat_deg2rad = 0.017453294f;
}  // namespace

// Both arrays are filled here because neither has a default initializer; tm gets zeros, not a
// transpose of m.
Matrix4::Matrix4() {
    identity();
    memset(tm, 0, sizeof tm);
}

Matrix4& Matrix4::identity() {
    memset(m, 0, sizeof m);
    // In row-by-row storage the diagonal entries lie five apart.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return *this;
}

// For an affine matrix m[12..14] are 0 and m[15] is 1, so just m[3], m[7] and m[11] change. All
// four columns are still processed, which keeps the product right when row 3 holds something else.
Matrix4& Matrix4::translate(Vector3 const& v) {
    float const t[3] = {v.x, v.y, v.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r * 4 + c] += t[r] * m[12 + c];
    return *this;
}

// The first twelve entries are rows 0 to 2, so the translation already stored is scaled as well:
// after a translate by x = 10, scale(2) leaves m[3] at 20. Row 3 stays as it was, so w does not
// change.
Matrix4& Matrix4::scale(float s) {
    for (int i = 0; i < 12; ++i) m[i] *= s;
    return *this;
}

Matrix4& Matrix4::rotateZ(float angle) {
    float a = angle * _mat_deg2rad;
    float c = std::cos(a), s = std::sin(a);
    for (int col = 0; col < 4; ++col) {
        // Both old values are read before either is written, since each new row needs the two old
        // ones. At 90 degrees row 0 becomes the negated row 1 and row 1 becomes the old row 0,
        // which takes the point (1, 0, 0) to about (0, 1, 0).
        float r0 = m[col], r1 = m[4 + col];
        m[col] = c * r0 - s * r1;
        m[4 + col] = s * r0 + c * r1;
    }
    return *this;
}

Matrix4& Matrix4::invert() {
    // The exact comparison works for matrices built here because translate, scale and rotateZ
    // never write row 3, so no rounding creeps into it.
    if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f)
        _invert_affine();
    else
        _invert_general();
    return *this;
}

// Inverts x' = R x + t as x = R' x' - R' t, where R' is the inverse of the 3x3 block. The new
// translation is therefore the old one passed through R' and negated.
void Matrix4::_invert_affine() {
    float const r[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    float inv[9];
    // Adjugate (transposed cofactors) of the 3x3 block.
    inv[0] = r[4] * r[8] - r[5] * r[7];
    inv[1] = r[2] * r[7] - r[1] * r[8];
    inv[2] = r[1] * r[5] - r[2] * r[4];
    inv[3] = r[5] * r[6] - r[3] * r[8];
    inv[4] = r[0] * r[8] - r[2] * r[6];
    inv[5] = r[2] * r[3] - r[0] * r[5];
    inv[6] = r[3] * r[7] - r[4] * r[6];
    inv[7] = r[1] * r[6] - r[0] * r[7];
    inv[8] = r[0] * r[4] - r[1] * r[3];
    // Row 0 of the block times column 0 of the adjugate gives the determinant, so the cofactors
    // already computed are reused.
    float det = r[0] * inv[0] + r[1] * inv[3] + r[2] * inv[6];
    if (std::fabs(det) <= _mat_eps) {
        // With a singular block just the translation is undone: the result is the identity block
        // with the old translation negated.
        static constexpr float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(inv, id, sizeof inv);
    } else {
        float k = 1.0f / det;
        for (float& f : inv) f *= k;
    }
    // Copied first because the loop overwrites m[3] in its first pass, while the later rows still
    // need the old value.
    float const t[3] = {m[3], m[7], m[11]};
    for (int row = 0; row < 3; ++row) {
        m[row * 4 + 0] = inv[row * 3 + 0];
        m[row * 4 + 1] = inv[row * 3 + 1];
        m[row * 4 + 2] = inv[row * 3 + 2];
        m[row * 4 + 3] = -(inv[row * 3 + 0] * t[0] + inv[row * 3 + 1] * t[1] + inv[row * 3 + 2] * t[2]);
    }
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// Each inv entry is a signed 3x3 cofactor, stored already transposed, so dividing by the
// determinant is all that remains. The pointer a aliases m, so m must stay untouched until inv is
// complete.
void Matrix4::_invert_general() {
    float const* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
             a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
             a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
              a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
              a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along row 0, whose cofactors sit in column 0 of the transposed result: entries 0, 4,
    // 8 and 12.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (std::fabs(det) <= _mat_eps) {
        identity();
        return;
    }
    float k = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * k;
}

// The result is not divided by w. After a projective matrix the caller has to ask for out_w and do
// the division itself.
Vector3 Matrix4::transform(Vector3 const& p, float* out_w) const {
    Vector3 r{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
              m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
              m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    if (out_w) *out_w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    return r;
}
