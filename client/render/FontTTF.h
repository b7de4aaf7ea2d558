#pragma once

#include "client/render/Font.h"

#include <GL/glew.h>
#include <SDL_ttf.h>

#include <memory>
#include <string>
#include <unordered_map>

// One text rendered into a texture.
struct TextEntry {
    GLuint id = 0;
    float s = 0.0f;
    float t = 0.0f;
    int useCount = 0;
    int width = 0;
    int height = 0;
};

// A TrueType font through SDL_ttf. Each distinct text is rendered once into a texture and
// kept while it is drawn at least once between two cleanings.
class FontTTF : public Font {
public:
    // Ends the program when SDL_ttf cannot start; a font that cannot be opened is logged
    // ("TTF_OpenFont: ...") and left closed for the caller to refuse.
    FontTTF(const std::string& path, int size);
    bool isOpen() const { return mFont != nullptr; }
    ~FontTTF() override;
    FontTTF(const FontTTF&) = delete;
    FontTTF& operator=(const FontTTF&) = delete;

    void print2D(const std::string& text, int x, int y) override;
    void print3D(const std::string& text, double x, double y, double z, double scale, double dx, double dy,
                 bool doubleSided) override;
    int getWidth(const std::string& text) override;
    int getHeight() override;
    void cleanCache() override;
    int getCharWidth() override;

    // The cached rendering of the text; null when nothing can be drawn (an empty text).
    TextEntry* getEntry(const std::string& text);
    size_t cachedTextCount() const { return mCache.size(); }

private:
    TTF_Font* mFont = nullptr;
    std::unordered_map<std::string, std::unique_ptr<TextEntry>> mCache;
    int mCharWidth = -1;
};

// SDL_ttf's own start and end; fonts start it on demand, the client ends it after the
// last font is gone.
void quitTrueTypeFonts();
