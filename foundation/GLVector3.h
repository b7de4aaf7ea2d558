/*
 * Component-wise arithmetic, products and lengths for three coordinates of one type T. Binary
 * operators return new vectors, while compound ones change the vector in place. Normalising goes
 * through length to a plain division, so callers answer for a non-zero divisor.
 */
#pragma once

#include <cmath>

// A 3-vector of the game's geometry; world coordinates have z up.
template <typename T>
class GLVector3 {
public:
    T x;
    T y;
    T z;

    GLVector3() : x(0), y(0), z(0) {}
    GLVector3(T xValue, T yValue, T zValue) : x(xValue), y(yValue), z(zValue) {}

    GLVector3 operator+(const GLVector3& other) const { return GLVector3(x + other.x, y + other.y, z + other.z); }
    GLVector3 operator-(const GLVector3& other) const { return GLVector3(x - other.x, y - other.y, z - other.z); }
    GLVector3 operator-() const { return GLVector3(-x, -y, -z); }
    GLVector3 operator*(T scalar) const { return GLVector3(x * scalar, y * scalar, z * scalar); }
    GLVector3 operator/(T scalar) const { return GLVector3(x / scalar, y / scalar, z / scalar); }

    GLVector3& operator+=(const GLVector3& other)
    {
        x += other.x;
        y += other.y;
        z += other.z;
        return *this;
    }
    GLVector3& operator-=(const GLVector3& other)
    {
        x -= other.x;
        y -= other.y;
        z -= other.z;
        return *this;
    }
    // The scalar is a copy, so v *= v.x scales by the old x throughout: (2, 3, 4) becomes (4, 6,
    // 8).
    GLVector3& operator*=(T scalar)
    {
        x *= scalar;
        y *= scalar;
        z *= scalar;
        return *this;
    }
    GLVector3& operator/=(T scalar)
    {
        x /= scalar;
        y /= scalar;
        z /= scalar;
        return *this;
    }

    // Exact, without tolerance; a not-a-number component makes a vector unequal even to itself.
    bool operator==(const GLVector3& other) const { return x == other.x && y == other.y && z == other.z; }
    bool operator!=(const GLVector3& other) const { return !(*this == other); }

    T dot(const GLVector3& other) const { return x * other.x + y * other.y + z * other.z; }

    // Right-handed: (1,0,0).cross((0,1,0)) is (0,0,1).
    GLVector3 cross(const GLVector3& other) const
    {
        // Swapping the operands negates the result; parallel vectors give zero.
        return GLVector3(y * other.z - other.y * z, other.x * z - x * other.z, other.y * x - y * other.x);
    }

    T lengthSquared() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSquared()); }

    // A zero vector gives not-a-number components; callers that may hold one test first.
    GLVector3 normalized() const { return *this / length(); }
    // The length is computed once, before any component changes.
    void normalize() { *this /= length(); }
};

// T is deduced from both arguments, so a GLVector3<double> accepts 2.0 on the left but not the int
// 2.
template <typename T>
GLVector3<T> operator*(T scalar, const GLVector3<T>& vector)
{
    return vector * scalar;
}
