// Single-precision 3D vectors for ray picking. Values, passed by value.
#pragma once

struct CVector3 {
    float x, y, z;
};

// a - b, component by component.
CVector3 Vector(CVector3 a, CVector3 b);
// v divided by its length; the zero vector gives NaN components.
CVector3 Normalize(CVector3 v);
// The ray parameter t where origin + t * dir meets the plane through point
// with the given normal; -1.0 when the ray is parallel to the plane. A
// negative t (plane behind the origin) is returned as it is.
double intersectRayPlane(CVector3 origin, CVector3 dir, CVector3 point, CVector3 normal);
