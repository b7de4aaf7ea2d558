/*
 * Draws the score table over the game picture with OpenGL, in screen pixels with y up. init must
 * have loaded the fonts, background and ready mark before draw shows anything. Each draw works out
 * the panel from percentages of the screen, has the game sort its players, asks the hud helpers
 * how many rows fit above the icons, then paints boxes, marks and text from the header downwards.
 * Vertical offsets are counted from the top of the screen and turned over by subtracting them from
 * the height.
 */
#include "client/gui/StatsWindow.h"

#include "client/app/GameClient.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/render/SurfaceFactory.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Translator.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// Prints the text twice: first in black, one pixel right and one down, then in the given colour on
// top, so that it stays readable on any background. The colour stays set afterwards.
void printPair(Font& font, const std::string& text, int x, int y, float r, float g, float b)
{
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    font.print(text, x + 1, y - 1, Font::kLeft);
    glColor4f(r, g, b, 1.0f);
    font.print(text, x, y, Font::kLeft);
}

// The picture stretched over the square, in its own colours.
void drawMark(const Picture& mark, const StatsNamePlace& place)
{
    const int x0 = place.markLeft;
    const int y0 = place.markBottom;
    const int x1 = x0 + place.markSize;
    const int y1 = y0 + place.markSize;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // REPLACE takes the colour from the texture alone. MODULATE is put back at the end, since
    // leaving REPLACE on would make later textured drawing ignore glColor.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    bindTexture(mark.id);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x0, y0);
    // The picture's own s and t are the far texture coordinates, so only that part of the texture
    // is shown.
    glTexCoord2f(mark.s, 0.0f);
    glVertex2i(x1, y0);
    glTexCoord2f(mark.s, mark.t);
    glVertex2i(x1, y1);
    glTexCoord2f(0.0f, mark.t);
    glVertex2i(x0, y1);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

} // namespace

// With a name column at 100, a row from 200 to 220 and a mark of 16, the mark's corner is at 102,
// 202 and the name starts at 122. A mark of 32 is cut to the row's 20, which moves the name to
// 126.
StatsNamePlace statsNamePlace(int nameColumn, int rowTop, int rowBottom, int markSize)
{
    // A few pixels from the row's edge and between the mark and the name.
    const int margin = 2;
    const int spacing = 4;
    StatsNamePlace place;
    // The outer max keeps the size from going negative when the row has no height.
    place.markSize = std::max(0, std::min(markSize, rowTop - rowBottom));
    place.markLeft = nameColumn + margin;
    place.markBottom = rowBottom + (rowTop - rowBottom - place.markSize) / 2;
    place.nameX = place.markLeft + place.markSize + spacing;
    return place;
}

StatsWindow::StatsWindow(GameClient& game) : mGame(game) {}

StatsWindow::~StatsWindow()
{
    // The mark is freed here and not in release, so it survives a release followed by another
    // init, which loads it only if it is not loaded yet.
    releasePicture(mReadyMark);
}

void StatsWindow::init()
{
    mLocalPlayer = mGame.getLocalPlayer();
    mHeaderFont = FontManager::getInstance()->getFont(GuiConfig::stats_header_font, GuiConfig::stats_header_font_size);
    mDataFont = FontManager::getInstance()->getFont(GuiConfig::stats_data_font, GuiConfig::stats_data_font_size);
    // draw dereferences the font payloads without testing them, so a missing one has to stop the
    // program here.
    if (!mHeaderFont || !mHeaderFont->getPayload() || !mDataFont || !mDataFont->getPayload())
        dieWithError("Loading font failed!");
    mBackground = TextureManager::getInstance()->getTextureByFile(locateFile(GuiConfig::stats_win_image), GL_RGBA, 0);
    if (!mReadyMark.loaded)
        loadPicture(mReadyMark, GuiConfig::stats_ready_image);
    if (!mBackground || !mBackground->getPayload() || !mReadyMark.loaded)
        dieWithError("Cannot load texture for window with score");
}

void StatsWindow::release()
{
    mHeaderFont = FontRef();
    mDataFont = FontRef();
    mBackground = TextureRef();
}

void StatsWindow::draw()
{
    const int state = mGame.getStateOfGame();
    // State 2 shows the table whatever mVisible says; in other states it must have been switched
    // on.
    if ((!mVisible && state != 2) || !gVideoScreen || !mHeaderFont || !mDataFont || !mBackground)
        return;
    gVideoScreen->set2DMode();
    int width = gVideoScreen->getWidth();
    int height = gVideoScreen->getHeight();
    if (width == 0)
        width = -1;
    if (height == 0)
        height = -1;

    // The margins are half of what the panel leaves free: a width of 800 at 80 percent gives 80 on
    // each side, and the panel runs from 80 to 720.
    const int mx = (width - width * GuiConfig::stats_win_vertical_percentage / 100) / 2;
    const int my = (height - height * GuiConfig::stats_win_horizontal_percentage / 100) / 2;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawTextureRect(mBackground, mx, my, width - mx, height - my);

    const int indent = ((width - mx) - mx) * GuiConfig::stats_win_line_indent_percentage / 100;
    const int x0 = mx + indent;
    const int x1 = width - mx - indent;
    const int m = x1 - x0;
    // Distance from the top of the screen to the line under the header: with height 600, a margin
    // of 60 and 10 percent, 60 + 48 = 108.
    const int header = my + (height - 2 * my) * GuiConfig::stats_win_header_divider_percentage / 100;

    const hud::StatsColumns columns = hud::statsColumns(
        x0, m, GuiConfig::stats_win_name_col_percentage, GuiConfig::stats_win_score_col_percentage,
        GuiConfig::stats_win_kills_col_percentage, GuiConfig::stats_win_deaths_col_percentage);
    if (columns.total > 100 && mReported.first("columns"))
        gLog.error() << "Columns in stats window has more than 100% of line width!!" << std::endl;

    Font& headerFont = *mHeaderFont->getPayload();
    const int headerY = height - (header - GuiConfig::stats_line_separation_width);
    const int starts[4] = {columns.name, columns.score, columns.kills, columns.deaths};
    const char* const labels[4] = {"Name", "Score", "Kills", "Deaths"};
    for (int i = 0; i < 4; ++i)
        printPair(headerFont, gTranslator.translate(labels[i]), starts[i], headerY, GuiConfig::stats_header_font_r,
                  GuiConfig::stats_header_font_g, GuiConfig::stats_header_font_b);

    // Must come before the list is read below: the indexes there are taken as ranks, with 0 the
    // best.
    mGame.sortPlayersByRank();
    Player* const local = mGame.getLocalPlayer();
    Font& dataFont = *mDataFont->getPayload();
    const int separation = GuiConfig::stats_line_separation_width;
    const int lineWidth = GuiConfig::stats_line_width;
    // Rows never run off the table nor over the HUD's icons under it: the best players are
    // listed, the local player's own row takes the last place when his rank is below the ones
    // that fit, and a last line tells how many are left out.
    const std::vector<Player*>& players = mGame.getPlayers();
    // Stays -1 when there is no local player or he is not in the list.
    int localIndex = -1;
    for (size_t i = 0; i < players.size(); ++i) {
        if (local && players[i]->id == local->id)
            localIndex = static_cast<int>(i);
    }
    const int rowsFloor = hud::statsRowsFloor(mHudIcons, x0, x1, my, separation);
    // The first argument is the free height between the header line and the floor: 600 - 60 - 108
    // = 432 pixels for a floor at 60.
    const int capacity = hud::statsRowCapacity(height - rowsFloor - header, separation, lineWidth);
    const hud::StatsRows rows = hud::statsRows(static_cast<int>(players.size()), localIndex, capacity);
    // Rows count from 1, each with a gap above it. With the header at 108, a gap of 4 and lines of
    // 20 on a height of 600, row 1 spans 488 down to 468 and row 2 spans 464 down to 444. Text
    // rows use the same formulas, so both must change together.
    const auto drawBox = [&](int j) {
        const int top = height - (header + j * separation + (j - 1) * lineWidth);
        const int bottom = height - (header + j * (separation + lineWidth));
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (j % 2 == 1)
            glColor4f(GuiConfig::stats_odd_line_box_r, GuiConfig::stats_odd_line_box_g,
                      GuiConfig::stats_odd_line_box_b, GuiConfig::stats_odd_line_box_a);
        else
            glColor4f(GuiConfig::stats_even_line_box_r, GuiConfig::stats_even_line_box_g,
                      GuiConfig::stats_even_line_box_b, GuiConfig::stats_even_line_box_a);
        glBegin(GL_QUADS);
        glVertex2i(x0, bottom);
        glVertex2i(x1, bottom);
        glVertex2i(x1, top);
        glVertex2i(x0, top);
        glEnd();
        glDisable(GL_BLEND);
    };
    int j = 1;
    // index is the player's place in the ranking, j the line on screen; they part when the local
    // player is pulled up into the last line.
    for (const int index : rows.ranks) {
        const Player* const player = players[static_cast<size_t>(index)];
        const int top = height - (header + j * separation + (j - 1) * lineWidth);
        const int bottom = height - (header + j * (separation + lineWidth));
        drawBox(j);

        const bool self = local && local->id == player->id;
        const float r = self ? GuiConfig::stats_self_font_r : GuiConfig::stats_data_font_r;
        const float g = self ? GuiConfig::stats_self_font_g : GuiConfig::stats_data_font_g;
        const float b = self ? GuiConfig::stats_self_font_b : GuiConfig::stats_data_font_b;
        const StatsNamePlace place = statsNamePlace(columns.name, top, bottom, GuiConfig::stats_ready_image_size);
        // Marks appear only in state 0, but the name uses the same place with or without one.
        if (state == 0 && player->ready)
            drawMark(mReadyMark, place);
        printPair(dataFont, player->name, place.nameX, bottom, r, g, b);
        printPair(dataFont, std::to_string(player->score), columns.score, bottom, r, g, b);
        printPair(dataFont, std::to_string(player->kills), columns.kills, bottom, r, g, b);
        printPair(dataFont, std::to_string(player->deaths), columns.deaths, bottom, r, g, b);
        ++j;
    }
    // In the header's colours, so that it does not read as one more player.
    if (rows.leftOut > 0 && j <= capacity) {
        drawBox(j);
        const int bottom = height - (header + j * (separation + lineWidth));
        printPair(dataFont, hud::leftOutLine(gTranslator.translate("%d more players not shown"), rows.leftOut),
                  columns.name, bottom, GuiConfig::stats_header_font_r, GuiConfig::stats_header_font_g,
                  GuiConfig::stats_header_font_b);
    }
    // Puts white back, as the last text left its own colour set and later drawing could be tinted
    // by it.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
