/*
 * Checks the 4x4 matrix and the small vector helpers against values worked out by hand. The matrix
 * tests build a Matrix4 by chained calls, then compare either its sixteen floats, read row by row
 * with the translation in elements 3, 7 and 11, or a point it transforms. Inversion is pinned
 * exactly for singular input; for seeded random input, mul multiplies the matrix by its inverse
 * and expect_identity judges the product.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Matrices.h"
#include "vectors.h"

namespace {

// Multiples of 5 (0, 5, 10, 15) are the diagonal. A tol of 0 demands exact values.
void expect_identity(Matrix4 const& a, float tol, char const* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], (i % 5 == 0) ? 1.0f : 0.0f, tol) << what << " element " << i;
}

// Sums in double and rounds once per element, so the error measured comes mainly from the inverse
// under test.
Matrix4 mul(Matrix4 const& a, Matrix4 const& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(a.m[i * 4 + k]) * b.m[k * 4 + j];
            r.m[i * 4 + j] = float(s);
        }
    return r;
}

TEST(Matrix4, RotateZ90) {
    Matrix4 a;
    a.rotateZ(90);
    float const want[8] = {0, -1, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(a.m[i], want[i], 1e-6f) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(a.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(Matrix4, OperationsApplyAfterWhatIsAlreadyThere) {
    Matrix4 a;
    // The origin goes to (1,2,0), then (2,4,0); in the opposite order it would end at (1,2,0).
    a.translate(Vector3{1, 2, 0}).scale(2);
    Vector3 p = a.transform(Vector3{0, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, 4);
    EXPECT_FLOAT_EQ(p.z, 0);

    Matrix4 b;
    b.scale(2).translate(Vector3{1, 2, 0}).rotateZ(90);
    p = b.transform(Vector3{1, 0, 0});  // (1,0) -> (2,0) -> (3,2) -> (-2,3)
    EXPECT_NEAR(p.x, -2, 1e-5);
    EXPECT_NEAR(p.y, 3, 1e-5);
}

TEST(Matrix4, SingularAffineBlockInvertsToIdentityWithNegatedTranslation) {
    Matrix4 a;
    a.translate(Vector3{3, -4, 5}).scale(0);  // block zero, translation zero too
    // Written directly, after scale(0), because the scaling has already wiped the translation set
    // by the call.
    a.m[3] = 3;
    a.m[7] = -4;
    a.m[11] = 5;
    a.invert();
    float const want[16] = {1, 0, 0, -3, 0, 1, 0, 4, 0, 0, 1, -5, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], want[i]) << i;
}

TEST(Matrix4, SingularGeneralMatrixBecomesIdentity) {
    Matrix4 a;
    // The bottom row is 13 14 15 16, so this is not affine, and here nothing of the translation
    // survives.
    for (int i = 0; i < 16; ++i) a.m[i] = float(i + 1);  // rank 2
    a.invert();
    expect_identity(a, 0, "singular");
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int round = 0; round < 200; ++round) {
        Matrix4 a;
        a.rotateZ(u(rng) * 60).scale(0.5f + std::fabs(u(rng)))
            .translate(Vector3{u(rng) * 100, u(rng) * 100, u(rng)});
        a.m[2] = u(rng);  // some shear, still affine
        a.m[8] = u(rng);
        Matrix4 inv = a;
        inv.invert();
        // Float error grows with the size of the entries (translations of
        // up to a few hundred units).
        float big = 1;
        for (int i = 0; i < 16; ++i) big = std::max({big, std::fabs(a.m[i]), std::fabs(inv.m[i])});
        // Each product term can reach big * big, so the tolerance follows it: entries up to 300
        // allow 0.36.
        expect_identity(mul(a, inv), 4e-6f * big * big, "affine");
        expect_identity(mul(inv, a), 4e-6f * big * big, "affine");
    }
    int tested = 0;
    for (int round = 0; round < 200; ++round) {
        Matrix4 a;
        for (float& f : a.m) f = u(rng);
        // Holds the largest absolute element of the inverse; a large one marks a nearly singular
        // draw.
        double det = 0;
        {
            Matrix4 probe = a;
            probe.invert();
            // Skip ill-conditioned draws: compare against a tolerance scaled
            // by the inverse's size.
            for (float f : probe.m) det = std::max(det, double(std::fabs(f)));
        }
        if (det > 50) continue;
        Matrix4 inv = a;
        inv.invert();
        expect_identity(mul(a, inv), 1e-3f, "general");
        ++tested;
    }
    // Keeps the skip above from quietly emptying the test.
    EXPECT_GT(tested, 100);
}

TEST(Vectors, IntersectRayPlane) {
    EXPECT_DOUBLE_EQ(intersectRayPlane({0, 0, 10}, {0, 0, -1}, {0, 0, 0}, {0, 0, 1}), 10.0);
    EXPECT_DOUBLE_EQ(intersectRayPlane({0, 0, 10}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}), -1.0);
    // Plane behind the origin: negative t is returned as it is.
    EXPECT_DOUBLE_EQ(intersectRayPlane({0, 0, 10}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}), -10.0);
    // t counts lengths of the direction: from z 3 to z 1 is 2, covered by one step of -2.
    EXPECT_DOUBLE_EQ(intersectRayPlane({1, 2, 3}, {0, 0, -2}, {5, 5, 1}, {0, 0, 1}), 1.0);

    CVector3 v = Vector({4, 5, 6}, {1, 1, 1});
    EXPECT_EQ(v.x, 3);
    EXPECT_EQ(v.y, 4);
    EXPECT_EQ(v.z, 5);
    CVector3 n = Normalize({3, 4, 0});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FLOAT_EQ(n.z, 0);
}

}  // namespace
