// The texture cache and the fonts with a real OpenGL context (Mesa under the test display).

#include "client/render/FontManager.h"
#include "client/render/FontTTF.h"
#include "client/render/Texture.h"
#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// One small window for the whole test program: the caches are process-wide singletons
// whose textures must stay valid from test to test.
bool openGLWindow()
{
    // Runs once per program and keeps its result, so after a failure the later tests skip without
    // trying again.
    static const bool opened = [] {
        if (!std::getenv("DISPLAY"))
            return false;
        // The last argument 0 keeps a driver already chosen in the environment. SDL reads the
        // variable when video starts, so it must be set first.
        setenv("SDL_VIDEODRIVER", "x11", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(64, 64, 0, SDL_OPENGL))
            return false;
        // GLEW needs a current OpenGL context, which SDL_SetVideoMode has just made.
        return glewInit() == GLEW_OK;
    }();
    return opened;
}

// Receives log lines for as long as it lives. The destructor leaves no sink instead of bringing
// back an earlier one, so collectors must not be nested.
class LineCollector : public LogAcceptor {
public:
    LineCollector() { gLog.setSink(this); }
    ~LineCollector() override { gLog.setSink(nullptr); }
    void acceptLine(const std::string& line) override { lines += line + "\n"; }
    std::string lines;
};

// A 100 x 50 image of one colour as a file.
std::string writeImage(const testsupport::TempDir& folder, const std::string& name)
{
    // Neither 100 nor 50 is a power of two, so padding shows in the texture's size.
    SDL_Surface* const image = SDL_CreateRGBSurface(SDL_SWSURFACE, 100, 50, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 200, 100, 50));
    const std::string path = folder.file(name);
    SDL_SaveBMP(image, path.c_str());
    SDL_FreeSurface(image);
    return path;
}

// Asks OpenGL itself for the width of level 0, which is 0 when nothing was uploaded. The texture
// stays bound afterwards.
GLint textureWidth(GLuint id)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

class GLResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can rely on the context.
        if (!openGLWindow())
            GTEST_SKIP() << "no display with OpenGL";
    }
    void TearDown() override
    {
        // The padding switch is shared by the whole program and one test turns it off; this puts
        // back what the manager found. Without a manager there is nothing to restore from.
        if (TextureManager* const textures = TextureManager::peekInstance())
            SurfaceFactory::setNonPowerOfTwoAllowed(textures->isNonPowerOfTwoAllowed());
    }
    testsupport::TempDir folder;
};

const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

} // namespace

TEST_F(GLResources, SameKeyGivesTheSameTextureUploadedOnce)
{
    TextureManager& textures = *TextureManager::getInstance();
    const std::string image = writeImage(folder, "a.bmp");
    SurfaceFactory::setNonPowerOfTwoAllowed(false);
    SurfDefault first(image);
    const TextureRef a = textures.getTexture(first, GL_RGBA, 0);
    SurfDefault second(image);
    // The mipmap level differs from the first request, yet the same texture comes back: the level
    // is not part of the key, and the first request decides.
    const TextureRef b = textures.getTexture(second, GL_RGBA, -1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // By file name: the same texture as through a factory of that file.
    EXPECT_EQ(a, textures.getTextureByFile(image, GL_RGBA, 0));
    const Texture* const texture = a->getPayload();
    ASSERT_NE(texture->id, 0u);
    EXPECT_EQ(textureWidth(texture->id), 128) << "padded for a driver without other sizes";
    // s and t are the parts of the padded 128 x 64 texture that the image covers, here 0.78125
    // each.
    EXPECT_FLOAT_EQ(texture->s, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(texture->t, 50.0f / 64.0f);

    // The same colour image with two alpha images is two textures.
    const std::string alpha1 = writeImage(folder, "alpha1.bmp");
    const std::string alpha2 = writeImage(folder, "alpha2.bmp");
    SurfExternalAlpha withFirst(image, alpha1);
    SurfExternalAlpha withSecond(image, alpha2);
    const TextureRef c = textures.getTexture(withFirst, GL_RGBA, 0);
    const TextureRef d = textures.getTexture(withSecond, GL_RGBA, 0);
    // The key must include the alpha image, or the second request would get the first one's
    // transparency.
    EXPECT_NE(c, d);
    EXPECT_NE(c, a);
}

TEST_F(GLResources, MissingImageIsCachedWithoutATextureAndUnknownLevelsAreRefused)
{
    TextureManager& textures = *TextureManager::getInstance();
    LineCollector log;
    SurfDefault missing(folder.file("none.png"));
    const TextureRef a = textures.getTexture(missing, GL_RGBA, 0);
    const TextureRef b = textures.getTexture(missing, GL_RGBA, 0);
    // A failed load is cached too, as an item whose payload has texture id 0. Users have to check
    // the id, not only the reference.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getPayload()->id, 0u);
    EXPECT_NE(log.lines.find("Surface loading: Can not load '" + folder.file("none.png") + "'"), std::string::npos)
        << log.lines;

    SurfDefault image(writeImage(folder, "b.bmp"));
    const TextureRef c = textures.getTexture(image, GL_RGBA, -2);
    EXPECT_NE(c->getPayload()->id, 0u);
    // An unknown level still creates a texture name but uploads nothing to it.
    EXPECT_EQ(textureWidth(c->getPayload()->id), 0) << "no image";
    EXPECT_NE(log.lines.find("Uploading texture: Unknown mipmap level '-2'!"), std::string::npos) << log.lines;
}

TEST_F(GLResources, ReleasingAllLeavesHoldersWithoutTexture)
{
    TextureManager& textures = *TextureManager::getInstance();
    SurfDefault image(writeImage(folder, "c.bmp"));
    const TextureRef held = textures.getTexture(image, GL_RGBA, 0);
    // Copied now because the payload is gone after releaseAll(), while glIsTexture still needs the
    // id.
    const GLuint id = held->getPayload()->id;
    LineCollector log;
    textures.releaseAll();
    EXPECT_EQ(textures.itemCount(), 0u);
    // The reference itself stays valid and only its payload becomes null, so holders must test it
    // before use.
    EXPECT_EQ(held->getPayload(), nullptr);
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_NE(log.lines.find("There still exist 1 references to the item '" + folder.file("c.bmp") + "'!"),
              std::string::npos)
        << log.lines;
}

TEST_F(GLResources, FontsAreSharedByFileAndSize)
{
    FontManager& fonts = *FontManager::getInstance();
    const FontRef a = fonts.getFont(kFont, 14);
    const FontRef b = fonts.getFont(kFont, 14);
    const FontRef c = fonts.getFont(kFont, 16);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // File and size together form the key, which is why size 16 is a separate font.
    EXPECT_EQ(a->getName(), kFont + ":14");
    EXPECT_EQ(a->getPayload()->getWidth(""), 0);
    EXPECT_GT(c->getPayload()->getWidth("W"), a->getPayload()->getWidth("W"));
}

TEST_F(GLResources, TextNotDrawnForOneCleaningPeriodIsRenderedAgain)
{
    FontManager& fonts = *FontManager::getInstance();
    const FontRef font = fonts.getFont(kFont, 12);
    FontTTF& ttf = dynamic_cast<FontTTF&>(*font->getPayload());
    // Fonts are shared across tests, so old texts may be cached. The first cleaning resets the use
    // counts, and the second removes what was not used in between.
    ttf.cleanCache();
    ttf.cleanCache();
    // Empty text gets no entry, so it does not add to the counts below.
    EXPECT_EQ(ttf.getEntry(""), nullptr);
    TextEntry* const entry = ttf.getEntry("score 10");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->id, 0u);
    EXPECT_GT(entry->width, 0);
    EXPECT_EQ(ttf.getEntry("score 10"), entry) << "cached";

    // The manager's clock cleans every font every 2000 ms.
    fonts.advance(1999, 0);
    EXPECT_EQ(ttf.cachedTextCount(), 1u);
    // This millisecond completes the 2000. The text was requested since the last cleaning, so it
    // survives once; the next full period passes without a request and removes it.
    fonts.advance(1, 0);
    EXPECT_EQ(ttf.cachedTextCount(), 1u) << "used since the last cleaning: kept, its count reset";
    fonts.advance(2000, 0);
    EXPECT_EQ(ttf.cachedTextCount(), 0u) << "not used for a whole period: gone";
}
