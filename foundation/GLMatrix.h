/*
 * Builds, combines, applies and inverts 4x4 transforms for column vectors. The static builders
 * start from the identity and overwrite just the elements they need; their results are chained
 * with operator*, and the product is applied through transformPoint or transformDirection, which
 * both go through transform. Some methods reach elements by row and column through at(), while
 * others, such as inverse and translation, use flat indexes, so the storage order is fixed in both
 * places.
 */
#pragma once

#include "foundation/GLVector3.h"

#include <cmath>

// A 4x4 matrix kept in OpenGL's column order, so that data() can be handed to
// glLoadMatrixd/glMultMatrixd as it is: element 4c + r is row r, column c, and the
// translation of an affine matrix sits in elements 12, 13 and 14.
template <typename T>
class GLMatrix {
public:
    // Element 13 = 4 * 3 + 1, for example, is row 1, column 3: the y translation.
    T m[16];

    // The identity.
    GLMatrix() { setIdentity(); }

    void setIdentity()
    {
        // The diagonal elements are 0, 5, 10 and 15, the multiples of 5.
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
    }

    // A flat index in storage order, without a range check: [1] is row 1, column 0, not the second
    // element of the first row.
    T& operator[](int index) { return m[index]; }
    const T& operator[](int index) const { return m[index]; }
    // Takes the row first, although columns are what lies together in memory.
    T& at(int row, int column) { return m[column * 4 + row]; }
    const T& at(int row, int column) const { return m[column * 4 + row]; }
    const T* data() const { return m; }
    T* data() { return m; }

    // this × other: other acts first on a column vector.
    GLMatrix operator*(const GLMatrix& other) const
    {
        // A separate result keeps both operands intact while they are still being read. As an
        // example of the order, translation(1, 0, 0) * scaling(2, 2, 2) takes x = 3 to 7, and the
        // reverse product takes it to 8.
        GLMatrix result;
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                T sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += at(row, k) * other.at(k, column);
                result.at(row, column) = sum;
            }
        }
        return result;
    }
    // The new factor goes on the right, so it acts on a vector before what the matrix already
    // held, as with glMultMatrix. The product is finished before it is assigned, so m *= m works.
    GLMatrix& operator*=(const GLMatrix& other)
    {
        *this = *this * other;
        return *this;
    }

    // Compares exactly, without a tolerance: matrices that differ by a rounding error are unequal,
    // and one holding a NaN is unequal even to itself.
    bool operator==(const GLMatrix& other) const
    {
        for (int i = 0; i < 16; ++i) {
            if (m[i] != other.m[i])
                return false;
        }
        return true;
    }
    bool operator!=(const GLMatrix& other) const { return !(*this == other); }

    // The matrix times the column vector (x, y, z, w); the four results go to out.
    void transform(T x, T y, T z, T w, T out[4]) const
    {
        // The inputs are copies, so out may be the array they were read from.
        for (int row = 0; row < 4; ++row)
            out[row] = at(row, 0) * x + at(row, 1) * y + at(row, 2) * z + at(row, 3) * w;
    }

    // A point (w = 1), divided by the resulting w.
    GLVector3<T> transformPoint(const GLVector3<T>& point) const
    {
        T out[4];
        // An affine matrix leaves w at 1 and the division changes nothing; a projection needs it.
        // The resulting w must not be 0.
        transform(point.x, point.y, point.z, T(1), out);
        return GLVector3<T>(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    }

    // A direction (w = 0): the translation does not apply.
    GLVector3<T> transformDirection(const GLVector3<T>& direction) const
    {
        // The resulting w is dropped and the length is not restored: scaling(2, 2, 2) turns (1, 0,
        // 0) into (2, 0, 0).
        T out[4];
        transform(direction.x, direction.y, direction.z, T(0), out);
        return GLVector3<T>(out[0], out[1], out[2]);
    }

    GLVector3<T> getTranslation() const { return GLVector3<T>(m[12], m[13], m[14]); }
    // Replaces the translation outright instead of adding to it; rotation and scale stay as they
    // are.
    void setTranslation(const GLVector3<T>& translation)
    {
        m[12] = translation.x;
        m[13] = translation.y;
        m[14] = translation.z;
    }

    // Determinant of the upper-left 3x3 part; negative for a mirroring matrix.
    T determinant3x3() const
    {
        // Expanded along the first row. scaling(2, 3, 4) gives 24 and scaling(-1, 1, 1) gives -1;
        // the translation has no influence.
        return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1))
             - at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0))
             + at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    }

    // For a pure rotation this is also the inverse, at far less cost than inverse().
    GLMatrix transposed() const
    {
        GLMatrix result;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column)
                result.at(row, column) = at(column, row);
        }
        return result;
    }

    // The general inverse by cofactors; false (and the identity in result) when singular.
    bool inverse(GLMatrix& result) const
    {
        // Holds the signed 3x3 minors, already in transposed position, before the division by the
        // determinant. It is filled completely before result is written, so result may be this
        // same matrix.
        T inv[16];
        inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
        inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
        inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
        inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
        inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
        inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
        inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
        inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
        inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
        inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
        inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
        inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
        inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
        inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
        inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
        inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

        // Row 0 of the minors times column 0 of the matrix gives the determinant without computing
        // it afresh. For scaling(2, 4, 5), inv[0] is 20 and the determinant 2 * 20 = 40, so
        // element 0 of the inverse becomes 20 / 40 = 0.5.
        const T determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
        // Only an exact 0, an infinity or a NaN is refused. A nearly singular matrix passes and
        // yields very large elements.
        if (determinant == T(0) || !std::isfinite(static_cast<double>(determinant))) {
            result.setIdentity();
            return false;
        }
        for (int i = 0; i < 16; ++i)
            result.m[i] = inv[i] / determinant;
        return true;
    }

    static GLMatrix translation(T x, T y, T z)
    {
        GLMatrix result;
        result.m[12] = x;
        result.m[13] = y;
        result.m[14] = z;
        return result;
    }

    // A negative factor mirrors, and a factor of 0 makes a matrix that inverse() refuses.
    static GLMatrix scaling(T x, T y, T z)
    {
        GLMatrix result;
        result.m[0] = x;
        result.m[5] = y;
        result.m[10] = z;
        return result;
    }

    // Rotation about an axis through the origin, angle in degrees, as glRotate builds it.
    static GLMatrix rotation(T angleDegrees, GLVector3<T> axis)
    {
        GLMatrix result;
        // The axis need not have unit length. It was passed by value, so normalising it below
        // leaves the caller's vector alone. An axis of length 0 gives the identity whatever the
        // angle.
        const T length = axis.length();
        if (length == T(0))
            return result;
        axis /= length;
        const T radians = angleDegrees * T(M_PI) / T(180);
        const T c = std::cos(radians);
        const T s = std::sin(radians);
        const T t = T(1) - c;
        // The terms with t and c are symmetric about the diagonal, while those with s change sign
        // across it, which sets the sense of the turn. For 90 degrees about z, c is about 0 and s
        // is 1, so at(1, 0) = 1 and at(0, 1) = -1: the x axis turns onto the y axis.
        result.at(0, 0) = t * axis.x * axis.x + c;
        result.at(0, 1) = t * axis.x * axis.y - s * axis.z;
        result.at(0, 2) = t * axis.x * axis.z + s * axis.y;
        result.at(1, 0) = t * axis.x * axis.y + s * axis.z;
        result.at(1, 1) = t * axis.y * axis.y + c;
        result.at(1, 2) = t * axis.y * axis.z - s * axis.x;
        result.at(2, 0) = t * axis.x * axis.z - s * axis.y;
        result.at(2, 1) = t * axis.y * axis.z + s * axis.x;
        result.at(2, 2) = t * axis.z * axis.z + c;
        return result;
    }
};
