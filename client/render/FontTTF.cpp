/*
 * Draws texts as textured quads from a cache of rendered strings. Both print methods go through
 * getEntry, which finds or renders the text and counts the use; cleanCache later deletes textures
 * whose count stayed at zero. Measuring asks SDL_ttf directly and leaves the cache alone.
 * Rendering, drawing and cleaning all need the GL context to be current, and so does the
 * destructor.
 */
#include "client/render/FontTTF.h"

#include "client/app/VideoScreen.h"
#include "client/render/Texture.h"
#include "foundation/Log.h"

#include <new>

FontTTF::FontTTF(const std::string& path, int size)
{
    if (!TTF_WasInit() && TTF_Init() < 0) {
        gLog.error() << "Unable to init TTF: " << TTF_GetError() << std::endl;
        die();
    }
    mFont = TTF_OpenFont(path.c_str(), size);
    if (!mFont)
        gLog.error() << "TTF_OpenFont: " << TTF_GetError() << std::endl;
}

FontTTF::~FontTTF()
{
    if (mFont)
        TTF_CloseFont(mFont);
    // Twice: the first pass only clears the use counts of texts drawn since the last cleaning.
    cleanCache();
    cleanCache();
}

void quitTrueTypeFonts()
{
    if (TTF_WasInit())
        TTF_Quit();
}

TextEntry* FontTTF::getEntry(const std::string& text)
{
    const auto found = mCache.find(text);
    if (found != mCache.end()) {
        ++found->second->useCount;
        return found->second.get();
    }
    gLog.setLevel(Log::kTrace) << "creating new text";
    if (text.empty() || !mFont)
        return nullptr;
    // White glyphs let the current GL colour tint the texture, so one entry serves every colour,
    // including both copies printShadow draws.
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* const rendered = TTF_RenderUTF8_Blended(mFont, text.c_str(), white);
    if (!rendered)
        return nullptr;
    std::unique_ptr<TextEntry> entry(new (std::nothrow) TextEntry());
    if (!entry)
        dieWithError("new failed");
    entry->width = rendered->w;
    entry->height = rendered->h;
    Texture texture;
    {
        SurfDefault factory(rendered);
        uploadTexture(texture, GL_RGBA, 0, &factory);
    }
    // The inner block has already ended the factory that was given this surface, so the pixels are
    // freed only after their last user.
    SDL_FreeSurface(rendered);
    entry->id = texture.id;
    entry->s = texture.s;
    entry->t = texture.t;
    texture.id = 0; // the entry keeps it
    TextEntry* const result = entry.get();
    mCache[text] = std::move(entry);
    ++result->useCount;
    return result;
}

// Clears the counts of used texts and deletes those already at zero. A text last drawn before
// cleaning 1 survives it with count 0 and goes at cleaning 2, unless it is drawn in between.
void FontTTF::cleanCache()
{
    gLog.setLevel(Log::kTrace) << "Cleaning TTF chache. Size before: " << mCache.size();
    for (auto it = mCache.begin(); it != mCache.end();) {
        TextEntry& entry = *it->second;
        if (entry.useCount != 0) {
            entry.useCount = 0;
            ++it;
            continue;
        }
        if (entry.id != 0)
            glDeleteTextures(1, &entry.id);
        it = mCache.erase(it);
    }
    gLog.setLevel(Log::kTrace) << "Cleaning TTF chache. Size after: " << mCache.size();
}

void FontTTF::print2D(const std::string& text, int x, int y)
{
    const TextEntry* const entry = getEntry(text);
    if (!entry)
        return;
    if (gVideoScreen)
        gVideoScreen->set2DMode();
    bindTexture(entry->id);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x, y);
    glTexCoord2f(entry->s, 0.0f);
    glVertex2i(x + entry->width, y);
    glTexCoord2f(entry->s, entry->t);
    glVertex2i(x + entry->width, y + entry->height);
    glTexCoord2f(0.0f, entry->t);
    glVertex2i(x, y + entry->height);
    glEnd();
    // These are switched off, not restored: a caller that had blending or texturing on must enable
    // it again.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void FontTTF::print3D(const std::string& text, double x, double y, double z, double scale, double dx, double dy,
                      bool doubleSided)
{
    const TextEntry* const entry = getEntry(text);
    if (!entry)
        return;
    if (gVideoScreen)
        gVideoScreen->set3DMode();
    bindTexture(entry->id);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Depth is written, so the alpha test must drop the nearly transparent pixels around the
    // glyphs; otherwise the whole quad would hide what is drawn behind it later.
    glDepthMask(GL_TRUE);
    glAlphaFunc(GL_GEQUAL, 0.05f);
    glEnable(GL_ALPHA_TEST);
    // The quad is centred on the point. An entry 200 by 40 at scale 0.01 is 2 by 0.4 units; at x =
    // 10, z = 3 along (1, 0) it spans x 9 to 11 and z 2.8 to 3.2. A (dx, dy) not of length 1 would
    // stretch the width.
    const double w = entry->width * scale;
    const double h = entry->height * scale;
    const double a = x - w * dx / 2.0;
    const double b = y - w * dy / 2.0;
    const double c = z - h / 2.0;
    const float s = entry->s;
    const float t = entry->t;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3d(a, b, c);
    glTexCoord2f(s, 0.0f);
    glVertex3d(a + w * dx, b + w * dy, c);
    glTexCoord2f(s, t);
    glVertex3d(a + w * dx, b + w * dy, c + h);
    glTexCoord2f(0.0f, t);
    glVertex3d(a, b, c + h);
    if (doubleSided) {
        // Reversed corners with mirrored coordinates read correctly from behind.
        glTexCoord2f(s, t);
        glVertex3d(a, b, c + h);
        glTexCoord2f(0.0f, t);
        glVertex3d(a + w * dx, b + w * dy, c + h);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3d(a + w * dx, b + w * dy, c);
        glTexCoord2f(s, 0.0f);
        glVertex3d(a, b, c);
    }
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
}

int FontTTF::getWidth(const std::string& text)
{
    if (text.empty() || !mFont)
        return 0;
    int width = 0;
    int height = 0;
    if (TTF_SizeUTF8(mFont, text.c_str(), &width, &height) != 0)
        return 0;
    return width;
}

int FontTTF::getHeight()
{
    // The ascent leaves out the part below the baseline, so it is less than the height of the
    // drawn quad.
    return mFont ? TTF_FontAscent(mFont) : 0;
}

int FontTTF::getCharWidth()
{
    // -1 means not measured yet. A closed font stores 0, so the measuring is not repeated.
    if (mCharWidth < 0) {
        int height = 0;
        mCharWidth = 0;
        if (mFont)
            TTF_SizeText(mFont, "W", &mCharWidth, &height);
    }
    return mCharWidth;
}
