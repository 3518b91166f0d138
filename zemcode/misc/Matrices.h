// 4x4 single-precision matrix, stored row by row: row 0 is m[0..3], row 3 is
// m[12..15]. Points are column vectors, so the translation lives in m[3],
// m[7] and m[11], and an affine matrix has row 3 = (0, 0, 0, 1).
//
// translate, scale and rotateZ multiply the new transform onto the LEFT of
// the matrix: it is applied after the transforms already in it.
#pragma once

struct Vector3 {
    float x, y, z;
};

class Matrix4 {
public:
    // Starts as the identity.
    Matrix4();

    Matrix4& identity();
    Matrix4& translate(Vector3 const& v);
    Matrix4& scale(float s);
    // Angle in degrees, about the z axis.
    Matrix4& rotateZ(float angle);
    // Replaces the matrix by its inverse. An affine matrix (row 3 exactly
    // 0,0,0,1) inverts its 3x3 block and translation; a singular block
    // (|det| <= 1e-5) is taken as the identity. Any other matrix is inverted
    // by cofactors and becomes the identity when singular.
    Matrix4& invert();

    // The point (x, y, z, 1) transformed; w is returned through out_w when
    // given.
    Vector3 transform(Vector3 const& p, float* out_w = nullptr) const;
    float operator[](int i) const { return m[i]; }

    float m[16];
    float tm[16];  // room for a transposed copy; no operation here uses it

private:
    void _invert_affine();
    void _invert_general();
};
