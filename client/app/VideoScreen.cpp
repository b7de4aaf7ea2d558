/*
 * Opens the client's SDL window with its OpenGL context, keeps the shared OpenGL state and starts
 * and ends the GUI library on top of it. The steps of init depend on each other: the settings give
 * size, depth and attributes, SDL_SetVideoMode makes the context, GLEW finds the entry points in
 * it, and after that the loading screen and CEGUI can draw. Failing to open the window, to set up
 * OpenGL or to start the GUI ends the program, so callers get no error back. set3DMode and
 * set2DMode share mIn3D and swap the projection between them, and shutdown releases what needs the
 * context before the context goes.
 */
#include "client/app/VideoScreen.h"

#include "client/app/DisplayConnection.h"
#include "client/gui/EmptyLogger.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/QTVResourceProvider.h"
#include "client/render/Texture.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <cctype>
#include <cstdlib>

// Set in setUpOpenGL and cleared by shutdown or the destructor; it does not own the screen.
VideoScreen* gVideoScreen = nullptr;

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// The result stays between 0 and 0x7ffffffe, so it also fits a signed 32-bit integer. It drops
// back to 0 after about 24.8 days, which FpsCounter::update has to expect.
uint32_t ticksNow()
{
    return SDL_GetTicks() % 0x7fffffff;
}

// Ends the client after a failure to open its window: the log, "die :-(", exit status 2.
[[noreturn]] void dieWithVideoFailure(const std::string& line)
{
    gLog.error() << line << std::endl;
    dieWithStatus(VideoScreen::kVideoFailureStatus);
}

// Stand-ins for entry points an old driver lacks.
void GLAPIENTRY activeTextureStub(GLenum) {}
void GLAPIENTRY blendColorStub(GLclampf, GLclampf, GLclampf, GLclampf) {}
// The unit asked for is ignored: glTexCoord2f sets the coordinate of unit 0.
void GLAPIENTRY multiTexCoord2fStub(GLenum, GLfloat s, GLfloat t)
{
    glTexCoord2f(s, t);
}

// A number with blanks before it; false when there is none.
bool readNumber(const std::string& text, size_t& at, long& value)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    // A sign alone is no number: for "-" the last character taken is the sign, so this fails. The
    // test at == start comes first, so text[at - 1] is not read when nothing was taken.
    if (at == start || !std::isdigit(static_cast<unsigned char>(text[at - 1])))
        return false;
    return try_get_long(text.substr(start, at - start), value);
}

// An X server refuses a connection now and then right after others closed (Xvfb does under
// load); a moment later it takes it. Only a display that keeps refusing is a failure.
bool startVideoSubsystem()
{
    // Ten attempts with 100 ms after each of the first nine: a display that keeps refusing costs
    // about 0.9 s of waiting.
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        // The last failure returns before SDL_QuitSubSystem is called, so init can still put
        // SDL_GetError's reason into its message.
        if (attempt == kAttempts)
            return false;
        gLog.debug() << "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: " << SDL_GetError() << ", trying again"
                       << std::endl;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(100);
    }
}

} // namespace

// Width and height are written only after both numbers have passed, so on false the caller's
// values are unchanged. In "800x600" the first number ends at index 3, the x there is skipped, and
// 600 is read from index 4.
bool parseResolution(const std::string& text, int& width, int& height)
{
    size_t at = 0;
    long w = 0;
    long h = 0;
    if (!readNumber(text, at, w))
        return false;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at >= text.size())
        return false;
    ++at; // any one separator character
    if (!readNumber(text, at, h))
        return false;
    // The range is checked while the values are still long, so the casts below lose nothing.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The given tick starts the first interval, so the rate stays 0 until an update at least 100 ms
// later.
void FpsCounter::reset(uint32_t now)
{
    mFrames = 0;
    mLastFrames = 0;
    mInterval = 100;
    mRate = 0.0f;
    mLastTick = now;
}

// The rate is the frames since the last measurement times 1000, divided by the milliseconds
// passed: 6 frames in 120 ms give 50 per second. A call before the interval is over changes
// nothing, so its frames count in the next measurement.
bool FpsCounter::update(uint32_t now)
{
    // The tick has wrapped to a small value. The unsigned subtraction below would give a huge
    // interval, so a new one starts here and the old rate stays.
    if (now < mLastTick) {
        mLastFrames = mFrames;
        mLastTick = now;
        return false;
    }
    if (now - mLastTick < static_cast<uint32_t>(mInterval))
        return false;
    if (mFrames >= mLastFrames)
        mRate = static_cast<float>((mFrames - mLastFrames) * 1000.0 / (now - mLastTick));
    mLastTick = now;
    mLastFrames = mFrames;
    return true;
}

VideoScreen::VideoScreen() = default;

VideoScreen::~VideoScreen()
{
    // Destroying some other instance must not hide the screen that is in use.
    if (gVideoScreen == this)
        gVideoScreen = nullptr;
}

void VideoScreen::init()
{
    mFrameCounter.reset(ticksNow());
    readVideoSettings();
    endOnLostDisplay();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !startVideoSubsystem())
        dieWithVideoFailure(std::string("SDL_InitSubSystem(SDL_INIT_VIDEO) failed: ") + SDL_GetError());
    setVideoMode();
    gLog.info() << "Window created" << std::endl;
    setUpOpenGL();
    // A second init makes a new window; with mIn3D still true, set3DMode would return at once and
    // skip its set-up.
    mIn3D = false;
    set3DMode();
    // Shown before startGui, which still has schemes and a font to load.
    showLoadingScreen();
    startGui();
}

// Calls no SDL or OpenGL function: it only fills the members that setVideoMode and setUpOpenGL use
// later.
void VideoScreen::readVideoSettings()
{
    const std::string resolution = gSettings.getString("resolution");
    if (!parseResolution(resolution, mWidth, mHeight)) {
        gLog.warning() << "Invalid resolution '" << resolution << "', using " << kDefaultWidth << "x"
                       << kDefaultHeight << std::endl;
        mWidth = kDefaultWidth;
        mHeight = kDefaultHeight;
        // What is used is what is saved: the broken value must not come back at every start.
        gSettings.set("resolution", std::to_string(mWidth) + "x" + std::to_string(mHeight));
    }
    mBpp = gSettings.getInt("bpp");
    mVideoFlags = SDL_HWSURFACE | SDL_OPENGL;
    if (gSettings.getBool("fullscreen"))
        mVideoFlags |= SDL_FULLSCREEN;
    // Without this, a second reading would append the same attributes again.
    mGLAttributes.clear();
    mGLAttributes.emplace_back(SDL_GL_RED_SIZE, 5);
    mGLAttributes.emplace_back(SDL_GL_GREEN_SIZE, 5);
    mGLAttributes.emplace_back(SDL_GL_BLUE_SIZE, 5);
    mGLAttributes.emplace_back(SDL_GL_DEPTH_SIZE, 16);
    mGLAttributes.emplace_back(SDL_GL_DOUBLEBUFFER, gSettings.getBool("double_buffering") ? 1 : 0);
    ++mProjectionVersion;
}

void VideoScreen::setVideoMode()
{
    // SDL uses the attributes when it creates the context, so they must be set before
    // SDL_SetVideoMode.
    for (const auto& attribute : mGLAttributes)
        SDL_GL_SetAttribute(static_cast<SDL_GLattr>(attribute.first), attribute.second);
    // The surface belongs to SDL and must not be freed by us.
    mSurface = SDL_SetVideoMode(mWidth, mHeight, mBpp, mVideoFlags);
    if (!mSurface)
        dieWithVideoFailure(std::string("SDL_SetVideoMode failed: ") + SDL_GetError());
    SDL_WM_SetCaption(gTranslator.translate("Varnhold"), nullptr);
    SDL_ShowCursor(0);
}

void VideoScreen::setUpOpenGL()
{
    if (glewInit() != GLEW_OK)
        dieWithError("Glew initialization failed!");
    if (!GLEW_VERSION_1_4)
        dieWithError("OpenGL version at last 1.4 is required!");
    // With the stubs in place, drawing code can call these three without testing them for null.
    if (!glActiveTexture)
        glActiveTexture = activeTextureStub;
    if (!glBlendColor)
        glBlendColor = blendColorStub;
    if (!glMultiTexCoord2f)
        glMultiTexCoord2f = multiTexCoord2fStub;

    glGetFloatv(GL_POINT_SIZE_MAX, &mMaxPointSize);
    glGetFloatv(GL_POINT_SIZE_MIN, &mMinPointSize);

    glViewport(0, 0, mWidth, mHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    // GL_LEQUAL lets a second pass over the same surface through; the default GL_LESS would drop
    // it for having equal depth.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gVideoScreen = this;
}

// Changes stored numbers only, no OpenGL matrix. The raised version shows a reader with older
// values that they are out of date.
void VideoScreen::refreshProjection()
{
    mFovx = gSettings.getFloat("fovx");
    // The cast prevents integer division: 640 by 480 gives 1.333, not 1.
    mAspect = mHeight == 0 ? 0.5 : static_cast<double>(mWidth) / mHeight;
    mNear = 1.0;
    mFar = 2024.0;
    ++mProjectionVersion;
}

void VideoScreen::set3DMode()
{
    if (mIn3D)
        return;
    // The projection is left at identity; only the perspective's parameters are refreshed here.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    refreshProjection();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    mIn3D = true;
}

void VideoScreen::set2DMode()
{
    if (!mIn3D)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, mWidth, 0, mHeight);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // A unit still enabled from 3D drawing would mix its texture into the flat drawing.
    resetTextureUnits();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    mIn3D = false;
}

void VideoScreen::resetTextureUnits()
{
    // If the query sets nothing, the 1 stays and the loop does not run. Unit 0 is not disabled
    // here.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint unit = 1; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
    }
    // Texture calls act on the active unit, so unit 0 has to be selected again after the loop.
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void VideoScreen::showLoadingScreen()
{
    // The font is kept for later calls until shutdown. Its name and size come from GuiConfig,
    // which must be loaded by then.
    if (!mLoadingFont)
        mLoadingFont = FontManager::getInstance()->getFont(GuiConfig::loading_font, GuiConfig::loading_font_size);
    if (!mLoadingFont || !mLoadingFont->getPayload()) {
        gLog.error() << "Loading font failed!" << std::endl;
        die();
    }
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1.0f, 1.0f, 1.0f);
    mLoadingFont->getPayload()->print(gTranslator.translate("Loading..."), mWidth / 2, mHeight / 2,
                                      Font::kCentredBoth);
    SDL_GL_SwapBuffers();
    frameDrawn();
}

void VideoScreen::frameDrawn()
{
    // Counted before the update, so a rate measured now includes this frame.
    mFrameCounter.countFrame();
    mFrameCounter.update(ticksNow());
}

const std::vector<std::string>& VideoScreen::guiSchemeFiles()
{
    static const std::vector<std::string> files = {"zudozorozu.scheme", "TaharezLook.scheme"};
    return files;
}

const char* const VideoScreen::kGuiDefaultFontFile = "DejaVuSans-10.font";

void VideoScreen::startGui()
{
    try {
        // The logger's constructor registers it as CEGUI's singleton, so the pointer is not lost.
        // It has to exist before System::create, which would otherwise make a default logger;
        // shutdown deletes it.
        new EmptyLogger();
        QTVResourceProvider* const provider = new QTVResourceProvider();
        mGuiRenderer = &CEGUI::OpenGLRenderer::create(CEGUI::Sizef(static_cast<float>(mWidth), static_cast<float>(mHeight)));
        CEGUI::System::create(*mGuiRenderer, provider, nullptr, nullptr, nullptr, "", "CEGUI.log");
        for (const std::string& scheme : guiSchemeFiles())
            CEGUI::SchemeManager::getSingleton().createFromFile(scheme);
        CEGUI::Font& font = CEGUI::FontManager::getSingleton().createFromFile(kGuiDefaultFontFile);
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        context.setDefaultFont(&font);
        context.getMouseCursor().setDefaultImage("ZudozOrozu/MouseArrow");
    } catch (const CEGUI::Exception& exception) {
        gLog.error() << "CEGUI exception: " << exception.getMessage().c_str() << std::endl;
        dieWithError("CEGUI ERROR");
    }
}

void VideoScreen::shutdown()
{
    // Textures and the font go first, because their OpenGL objects can only be deleted while the
    // context exists.
    if (TextureManager* const textures = TextureManager::peekInstance())
        textures->releaseAll();
    mLoadingFont.reset();
    if (CEGUI::System* const system = CEGUI::System::getSingletonPtr()) {
        // Fetched before destroy, after which there is no system to ask. startGui made the
        // provider with new, so it is deleted here, once the system no longer uses it.
        CEGUI::ResourceProvider* const provider = system->getResourceProvider();
        CEGUI::System::destroy();
        if (mGuiRenderer)
            CEGUI::OpenGLRenderer::destroy(*mGuiRenderer);
        mGuiRenderer = nullptr;
        delete provider;
    }
    // The logger goes after the system and the renderer, which may still log while they are being
    // destroyed.
    if (CEGUI::Logger* const logger = CEGUI::Logger::getSingletonPtr())
        delete logger;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (gVideoScreen == this)
        gVideoScreen = nullptr;
}
