// Vector helpers. The dot products stay in float and only the final
// subtraction and division are done in double, so picking results match the
// float geometry the view matrices were built from.
#include "vectors.h"

#include <cmath>

namespace {
inline float _vec_dot(CVector3 a, CVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

CVector3 Vector(CVector3 a, CVector3 b) { return CVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

CVector3 Normalize(CVector3 v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return CVector3{v.x / len, v.y / len, v.z / len};
}

double intersectRayPlane(CVector3 origin, CVector3 dir, CVector3 point, CVector3 normal) {
    float d = _vec_dot(dir, normal);
    if (d == 0.0f) return -1.0;
    double on = _vec_dot(origin, normal);
    double pn = _vec_dot(point, normal);
    return -(on - pn) / double(d);
}
