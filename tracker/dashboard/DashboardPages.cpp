#include "tracker/dashboard/DashboardPages.h"

#include <array>
#include <utility>

namespace tracker {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> Pages = {{
    {"overview", "Overview"},
    {"retention", "Retention"},
    {"progress", "Progress"},
    {"revenue", "Revenue"},
    {"quality", "Quality"},
    {"abtests", "A/B tests"},
    {"realtime", "Real time"},
    {"players", "Players"},
    {"export", "Export"},
}};

// Makes plain text fit for element content and for attribute values in either kind of quotes. The
// input is read once and the output is never scanned again, so an ampersand written here is not
// escaped twice: "a&b", 3 characters, comes out as 7. Text that is already escaped must not be
// passed in, as its ampersands would be escaped again.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Bytes of multi-byte UTF-8 characters are all above the ASCII range, so they match no
            // case and pass through whole.
            default:
                out += c;
        }
    }
    return out;
}

// Ends with the closed head element, so the caller has to go on with the body. The title is given
// as plain text and escaped here.
std::string Head(std::string_view title) {
    // The dash in the title is written as its three UTF-8 bytes, which keeps it independent of the
    // source file's encoding. A hex escape takes in all hex digits that follow, so the space after
    // the last one also ends it.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           Escape(title) +
           " \xE2\x80\x94 Slime Farm dashboard</title>"
           "<link rel=\"stylesheet\" href=\"/dashboard/static/app.css\"></head>";
}

constexpr std::string_view ScriptText = R"js('use strict';
(function () {
  const body = document.body;
  const page = body.dataset.page;
  const main = document.getElementById('content');
  const query = new URLSearchParams(location.search);
  const palette = ['#2f7ed8', '#e4572e', '#29a36a', '#f3a712', '#8e44ad', '#17becf', '#7f7f7f'];

  function text(value) {
    if (value === null || value === undefined) return '\u2013';
    if (typeof value === 'number') return Number.isInteger(value) ? String(value) : value.toFixed(2);
    return String(value);
  }
  function percent(value) {
    return value === null || value === undefined ? '\u2013' : (100 * value).toFixed(1) + ' %';
  }
  function element(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }
  function section(title) {
    const node = element('section', 'card');
    node.appendChild(element('h2', '', title));
    main.appendChild(node);
    return node;
  }
  // The numbers of a chart, for those who would rather read them.
  function table(parent, headers, rows) {
    const wrap = element('div', 'table');
    const t = element('table');
    const head = t.createTHead().insertRow();
    headers.forEach(h => head.appendChild(element('th', '', h)));
    const tbody = t.createTBody();
    rows.forEach(r => {
      const row = tbody.insertRow();
      r.forEach(cell => row.insertCell().textContent = cell);
    });
    wrap.appendChild(t);
    parent.appendChild(wrap);
    parent.appendChild(csvLink(t));
    return t;
  }
  // Every table can be saved as CSV, as it stands when the link is pressed.
  function csvLink(t) {
    const a = element('a', 'csv', 'CSV');
    a.href = '#';
    a.setAttribute('download', (page || 'table') + '.csv');
    a.addEventListener('click', () => {
      // A text a spreadsheet would run as a formula gets an apostrophe; numbers stay.
      const safe = v => /^[=+\-@\t\r]/.test(v) && !/^-?\d+(\.\d+)?$/.test(v) ? "'" + v : v;
      const field = v => /[",\r\n]/.test(v = safe(v)) ? '"' + v.replace(/"/g, '""') + '"' : v;
      const lines = [...t.rows].map(r => [...r.cells].map(c => field(c.textContent)).join(','));
      a.href = URL.createObjectURL(new Blob([lines.join('\r\n') + '\r\n'], { type: 'text/csv' }));
    });
    return a;
  }
  function chart(parent, type, labels, series, options) {
    const box = element('div', 'chart');
    const canvas = element('canvas');
    box.appendChild(canvas);
    parent.appendChild(box);
    if (typeof Chart === 'undefined') {
      box.appendChild(element('p', 'note', 'The chart library is not installed; the table shows the figures.'));
      return;
    }
    const datasets = series.map((s, i) => Object.assign({
      borderColor: palette[i % palette.length],
      backgroundColor: type === 'pie' ? labels.map((_, j) => palette[j % palette.length])
                                      : palette[i % palette.length],
      borderWidth: 2, pointRadius: 2
    }, s));
    new Chart(canvas, {
      type: type,
      data: { labels: labels, datasets: datasets },
      options: Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, options || {})
    });
  }
  function note(parent, message) { parent.appendChild(element('p', 'note', message)); }
  // Daily tables show the latest day first; the charts run left to right in time.
  function newest(days) { return days.slice().reverse(); }

  // Text that players sent may hold bidirectional controls, which would turn what a page shows
  // around (an id or a name read backwards, a file name that hides its kind); each one is
  // shown as its code point instead.
  const bidi = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
  function shown(value) {
    return value.replace(bidi, c => '[U+' + c.codePointAt(0).toString(16).toUpperCase() + ']');
  }
  // What the API answers, read for showing: texts (and keys, such as currencies) with their
  // controls shown, and player ids exact: they take 63 bits and a JavaScript number keeps 53,
  // so an integer too large for one is kept as the text the server sent.
  function fromServer(key, value, context) {
    if (typeof value === 'string') return shown(value);
    if (typeof value === 'number' && !Number.isSafeInteger(value) && context &&
        /^-?[0-9]+$/.test(context.source)) return context.source;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      const copy = {};
      Object.keys(value).forEach(k => { copy[shown(k)] = value[k]; });
      return copy;
    }
    return value;
  }

  function api(name, extra) {
    const q = new URLSearchParams();
    ['game', 'from', 'to', 'version', 'platform', 'group'].forEach(k => { if (query.get(k)) q.set(k, query.get(k)); });
    Object.entries(extra || {}).forEach(([k, v]) => q.set(k, v));
    return fetch('/api/' + name + '?' + q.toString(), { credentials: 'same-origin' }).then(r => {
      if (r.status === 401) { location.href = '/dashboard/login'; throw new Error('signed out'); }
      return r.text().then(body => JSON.parse(body, fromServer)).then(value => {
        if (!r.ok) throw new Error(value.error || ('status ' + r.status));
        return value;
      });
    });
  }

  const render = {
    overview(d) {
      const labels = d.days.map(x => x.date);
      let s = section('Installs, active players and sessions per day');
      note(s, 'Over the range: ' + text(d.activePlayers) + ' distinct players, ' +
           text(d.sessionsPerPlayerDay) + ' sessions per player and day, ' +
           text(d.playSecondsPerPlayer) + ' s of play per player. A session ends after ' +
           text(d.sessionTimeoutSeconds / 60) + ' minutes without play.');
      chart(s, 'line', labels, [
        { label: 'Installs', data: d.days.map(x => x.installs) },
        { label: 'Daily active players', data: d.days.map(x => x.activePlayers) },
        { label: 'Weekly active players', data: d.days.map(x => x.weeklyActivePlayers) },
        { label: 'Monthly active players', data: d.days.map(x => x.monthlyActivePlayers) },
        { label: 'Sessions', data: d.days.map(x => x.sessions) }]);
      table(s, ['Day', 'Installs', 'DAU', 'WAU', 'MAU', 'DAU/MAU', 'Sessions', 'Play time (s)'],
            newest(d.days).map(x => [x.date, text(x.installs), text(x.activePlayers),
                                     text(x.weeklyActivePlayers), text(x.monthlyActivePlayers),
                                     percent(x.stickiness), text(x.sessions), text(x.playSeconds)]));
      s = section('Session length (seconds)');
      note(s, 'Over the range: ' + text(d.sessionLength.sessions) + ' sessions, median ' +
           text(d.sessionLength.medianSeconds) + ' s, mean ' + text(d.sessionLength.meanSeconds) + ' s.');
      chart(s, 'line', labels, [
        { label: 'Median', data: d.days.map(x => x.medianSessionSeconds) },
        { label: 'Mean', data: d.days.map(x => x.meanSessionSeconds) }]);
      table(s, ['Day', 'Median', 'Mean'],
            newest(d.days).map(x => [x.date, text(x.medianSessionSeconds), text(x.meanSessionSeconds)]));
      table(s, ['Length', 'Sessions'], d.sessionLength.distribution.map(x =>
            [(x.fromSeconds / 60) + (x.toSeconds === null ? '+ min' : '\u2013' + (x.toSeconds / 60) + ' min'),
             text(x.sessions)]));
      s = section('Return rate of each install day');
      chart(s, 'bar', labels, [
        { label: 'Day 1', data: d.returns.map(x => x.day1Rate === null ? null : 100 * x.day1Rate) },
        { label: 'Day 7', data: d.returns.map(x => x.day7Rate === null ? null : 100 * x.day7Rate) }],
        { scales: { y: { min: 0, max: 100 } } });
      table(s, ['Install day', 'Installs', 'Back on day 1', 'Day-1 rate', 'Back on day 7', 'Day-7 rate'],
            newest(d.returns).map(x => [x.date, text(x.installs), text(x.day1Returned), percent(x.day1Rate),
                                text(x.day7Returned), percent(x.day7Rate)]));
    },
    progress(d) {
      const labels = d.steps.map(x => x.step);
      let s = section('Funnel: players who finished each step');
      if (!d.steps.length) note(s, 'No progress was reported in this range.');
      chart(s, 'bar', labels, [{ label: 'Players', data: d.steps.map(x => x.players) },
                               { label: 'Stopped here', data: d.steps.map(x => x.stoppedHere) }]);
      table(s, ['Step', 'Players', 'Finishes', 'Stopped here'],
            d.steps.map(x => [x.step, text(x.players), text(x.finishes), text(x.stoppedHere)]));
      s = section('Median time per step (seconds)');
      chart(s, 'bar', labels, [{ label: 'Median seconds', data: d.steps.map(x => x.medianSeconds) }]);
      table(s, ['Step', 'Median seconds'], d.steps.map(x => [x.step, text(x.medianSeconds)]));
    },
    revenue(d) {
      const labels = d.days.map(x => x.date);
      let s = section('Payments per day');
      note(s, 'Paying players: ' + d.payingPlayers + ' (one-off purchases: ' + d.purchasers +
           ', subscriptions: ' + d.subscribers + '). Payments without a price: ' +
           d.pricelessPayments + '.' + (d.sumsComplete ? '' : ' Some sums could not be made whole and are left empty.'));
      chart(s, 'bar', labels, [{ label: 'One-off purchases', data: d.days.map(x => x.purchases) },
                               { label: 'Subscriptions', data: d.days.map(x => x.subscriptions) }],
            { scales: { x: { stacked: true }, y: { stacked: true } } });
      table(s, ['Day', 'Payments', 'One-off', 'Subscriptions', 'Without price', 'Sums'],
            newest(d.days).map(x => [x.date, text(x.payments), text(x.purchases), text(x.subscriptions),
                                     text(x.pricelessPayments),
                                     Object.entries(x.sums).map(([c, v]) => text(v) + ' ' + (c || '?')).join(', ')]));
      s = section('Sum per currency');
      chart(s, 'bar', d.currencies.map(x => x.currency || '?'),
            [{ label: 'One-off purchases', data: d.currencies.map(x => Number(x.purchaseSum)) },
             { label: 'Subscriptions', data: d.currencies.map(x => Number(x.subscriptionSum)) }]);
      table(s, ['Currency', 'Payments', 'One-off sum', 'Subscription sum', 'Sum'],
            d.currencies.map(x => [x.currency || '?', text(x.payments), text(x.purchaseSum),
                                   text(x.subscriptionSum), text(x.sum)]));
    },
    quality(d) {
      let s = section('Quality levels chosen by the live tuning');
      chart(s, 'pie', d.qualitySettings.map(x => 'Level ' + x.qualitySetting),
            [{ label: 'Reports', data: d.qualitySettings.map(x => x.reports) }]);
      table(s, ['Quality level', 'Reports'], d.qualitySettings.map(x => [text(x.qualitySetting), text(x.reports)]));
      s = section('Frame rate before and after tuning, per device model');
      chart(s, 'bar', d.deviceModels.map(x => x.deviceModel),
            [{ label: 'Before (mean fps)', data: d.deviceModels.map(x => x.meanInitialFps) },
             { label: 'After (mean fps)', data: d.deviceModels.map(x => x.meanFinalFps) }]);
      table(s, ['Device model', 'Reports', 'Before (fps)', 'After (fps)', 'Not measured (before / after)', 'Quality levels (reports)'],
            d.deviceModels.map(x => [x.deviceModel, text(x.reports), text(x.meanInitialFps), text(x.meanFinalFps),
                                     x.initialFpsNotMeasured + ' / ' + x.finalFpsNotMeasured,
                                     x.qualitySettings.map(q => q.qualitySetting + ' (' + q.reports + ')').join(', ')]));
      s = section('Clocks');
      note(s, 'Session entries dated by their receipt because their own time was not believable (clock skew): ' +
           d.clockSkewEntries + '; entries whose key holds no time: ' + d.undatedEntries + '.');
    },
    abtests(d) {
      const labels = d.groups.map(x => 'Test ' + x.abTestId + ' / group ' + x.abTestGroup);
      let s = section('A/B groups side by side');
      if (!d.groups.length) note(s, 'No player was put in a test in this range.');
      chart(s, 'bar', labels, [{ label: 'Players', data: d.groups.map(x => x.players) },
                               { label: 'Median session (s)', data: d.groups.map(x => x.medianSessionSeconds) }]);
      s.appendChild(element('div'));
      chart(s, 'bar', labels, [{ label: 'Day-1 return (%)', data: d.groups.map(x => x.day1Rate === null ? null : 100 * x.day1Rate) }],
            { scales: { y: { min: 0, max: 100 } } });
      table(s, ['Test', 'Group', 'Players', 'Sessions', 'Median session (s)', 'Mean session (s)', 'Back on day 1', 'Day-1 rate'],
            d.groups.map(x => [text(x.abTestId), text(x.abTestGroup), text(x.players), text(x.sessions),
                               text(x.medianSessionSeconds), text(x.meanSessionSeconds),
                               text(x.day1Returned), percent(x.day1Rate)]));
    },
    players() {
      const s = section('Find a player');
      const form = element('form', 'search');
      const input = element('input');
      input.name = 'q'; input.placeholder = 'player id or device id'; input.value = query.get('q') || '';
      form.appendChild(input);
      form.appendChild(element('button', '', 'Search'));
      if (query.get('game')) {
        const g = element('input'); g.type = 'hidden'; g.name = 'game'; g.value = query.get('game'); form.appendChild(g);
      }
      s.appendChild(form);
      if (query.get('id')) return api('player', { id: query.get('id') }).then(showPlayer);
      if (!query.get('q')) return null;
      return api('players', { q: query.get('q') }).then(d => {
        const r = section('Players found');
        if (!d.players.length) note(r, 'No player of this game has that player id or device id.');
        const t = table(r, ['Player id', 'Device id', 'Installed'], []);
        d.players.forEach(p => {
          const row = t.tBodies[0].insertRow();
          const link = element('a', '', String(p.playerId));
          const q = new URLSearchParams(); q.set('id', p.playerId); if (query.get('game')) q.set('game', query.get('game'));
          link.href = '/dashboard/players?' + q.toString();
          row.insertCell().appendChild(link);
          row.insertCell().textContent = p.deviceId;
          row.insertCell().textContent = p.installed;
        });
      });
    }
  };

  if (window.slimeFarmAnalytics) {
    window.slimeFarmAnalytics({ element, section, table, chart, note, text, percent, api, query, render });
  }

  function showPlayer(p) {
    const i = p.install;
    let s = section('Player ' + p.playerId);
    table(s, ['Install', ''], [['Device id', i.deviceId], ['Installed', i.installed],
          ['Platform', text(i.platform)], ['Device model', i.deviceModel], ['OS', i.deviceOs],
          ['Language', i.language], ['Client version', i.clientVersion], ['A/B test', text(i.abTestId)],
          ['A/B group', text(i.abTestGroup)], ['Quality setting', text(i.qualitySetting)]]);
    s = section('Sessions');
    table(s, ['Received', 'Dated', 'Key', 'Seconds'],
          p.sessions.map(x => [x.received, x.dated, text(x.key), text(x.seconds)]));
    s = section('Progress');
    table(s, ['Received', 'Step', 'Count', 'Seconds', 'Status'],
          p.progress.map(x => [x.received, x.step, text(x.count), text(x.seconds), text(x.status)]));
    s = section('Payments');
    table(s, ['Received', 'Kind', 'Price', 'Currency', 'Receipt'],
          p.payments.map(x => [x.received, x.subscription ? 'subscription' : 'one-off', text(x.price), text(x.currency), x.receipt]));
  }

  function fillForm(games) {
    const form = document.getElementById('range');
    const select = form.elements.game;
    games.forEach(g => { const o = element('option', '', String(g)); o.value = String(g); select.appendChild(o); });
    if (query.get('game')) select.value = query.get('game');
    form.elements.from.value = query.get('from') || '';
    form.elements.to.value = query.get('to') || '';
    return api('filters').then(f => {
      [['version', f.versions], ['platform', f.platforms], ['group', f.groups]].forEach(([name, values]) => {
        const choice = form.elements[name];
        if (!choice) return;
        values.forEach(v => { const o = element('option', '', v); o.value = v; choice.appendChild(o); });
        choice.value = query.get(name) || 'all';
      });
    });
  }

  api('games').then(g => {
    if (!g.games.length) { fillForm(g.games); note(section('No game'), 'The tracker serves no game.'); return null; }
    return fillForm(g.games).then(() => (page === 'players' || render[page].standalone) ? render[page]() : api(page).then(d => {
      document.getElementById('period').textContent = 'Game ' + d.game + ', ' + d.from + ' to ' + d.to + ' (UTC days)';
      const form = document.getElementById('range');
      form.elements.from.value = d.from;
      form.elements.to.value = d.to;
      return render[page](d);
    }));
  }).then(() => { body.dataset.ready = 'yes'; }, e => {
    note(section('Error'), e.message);
    body.dataset.ready = 'error';
  });
})();
)js";

constexpr std::string_view StyleText = R"css(
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; color: #1d2733; background: #f3f5f8; }
header { background: #1f4e79; color: #fff; padding: 8px 12px; display: flex; flex-wrap: wrap; gap: 6px 16px; align-items: center; }
header h1 { font-size: 18px; margin: 0; }
nav { display: flex; flex-wrap: wrap; gap: 4px 12px; }
nav a { color: #dce9f7; text-decoration: none; }
nav a.here { color: #fff; font-weight: bold; text-decoration: underline; }
header form.logout { margin-left: auto; }
form#range { display: flex; flex-wrap: wrap; gap: 6px 10px; padding: 8px 12px; background: #e3e9f0; align-items: end; }
form#range label { display: flex; flex-direction: column; font-size: 13px; }
#period { padding: 4px 12px; color: #4a5868; }
main { padding: 8px; display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 560px), 1fr)); gap: 10px; }
section.card { background: #fff; border-radius: 6px; padding: 10px 12px; box-shadow: 0 1px 2px #0002; min-width: 0; }
section.card h2 { font-size: 16px; margin: 0 0 6px; }
div.chart { position: relative; height: 260px; width: 100%; }
div.table { overflow-x: auto; max-height: 360px; overflow-y: auto; margin-top: 8px; }
table { border-collapse: collapse; font-size: 13px; width: 100%; }
th, td { border-bottom: 1px solid #dde3ea; padding: 3px 6px; text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
th { position: sticky; top: 0; background: #f7f9fb; }
p.note { color: #4a5868; margin: 4px 0; }
p.error { color: #b00020; }
form.login { max-width: 340px; margin: 60px auto; background: #fff; padding: 20px; border-radius: 6px; display: flex; flex-direction: column; gap: 10px; }
input, select, button { font: inherit; padding: 4px 6px; }
a.csv { font-size: 12px; display: inline-block; margin-top: 4px; }
form.erase, form.search { display: flex; flex-wrap: wrap; gap: 6px; }
form.download { display: inline; }
label.confirm { display: block; margin: 4px 0; }
)css";

}  // namespace

// Doubles as the test whether a page exists: Dashboard::Handle answers 404 on an empty title.
// Names are compared exactly, so "Revenue" or "revenue/" finds nothing. The result points into the
// constant table and not into the argument, so it stays valid when the caller passes a temporary
// string.
std::string_view DashboardPages::TitleOf(std::string_view page) {
    for (const auto& [name, title] : Pages) {
        if (name == page)
            return title;
    }
    return {};
}

std::string DashboardPages::Page(std::string_view page) {
    std::string html = Head(TitleOf(page)) + "<body data-page=\"" + Escape(page) +
                       "\"><header><h1>Slime Farm</h1><nav>";
    for (const auto& [name, title] : Pages) {
        html += "<a href=\"/dashboard/" + std::string(name) + "\"" +
                (name == page ? " class=\"here\"" : "") + ">" + Escape(title) + "</a>";
    }
    html +=
        "</nav><form class=\"logout\" method=\"post\" action=\"/dashboard/logout\">"
        "<button type=\"submit\">Log out</button></form></header>"
        "<form id=\"range\" method=\"get\"><label>Game<select name=\"game\"></select></label>";
    if (page != "players") {
        html +=
            "<label>From<input type=\"date\" name=\"from\"></label>"
            "<label>To<input type=\"date\" name=\"to\"></label>";
        for (const auto& [name, label] : {std::pair{"version", "Client version"},
                                          {"platform", "Platform"},
                                          {"group", "A/B group"}}) {
            html += std::string("<label>") + label + "<select name=\"" + name +
                    "\"><option value=\"all\">all</option></select></label>";
        }
    } else {
        html += "<input type=\"hidden\" name=\"from\"><input type=\"hidden\" name=\"to\">";
    }
    html +=
        "<button type=\"submit\">Show</button></form><p id=\"period\"></p>"
        "<main id=\"content\"></main>"
        "<script src=\"/dashboard/static/chart.js\"></script>"
        "<script src=\"/dashboard/static/analytics.js\"></script>"
        "<script src=\"/dashboard/static/app.js\"></script></body></html>";
    return html;
}

// The message is plain text, escaped here; an empty one leaves the paragraph out. Dashboard::Login
// looks for the field name "password", so the two must agree. The required mark only stops an
// empty form in the browser, and Login refuses an empty password by itself.
std::string DashboardPages::LoginPage(std::string_view message) {
    return Head("Sign in") +
           "<body><form class=\"login\" method=\"post\" action=\"/dashboard/login\">"
           "<h1>Slime Farm dashboard</h1>" +
           (message.empty() ? std::string() : "<p class=\"error\">" + Escape(message) + "</p>") +
           "<label>Password <input type=\"password\" name=\"password\" autocomplete="
           "\"current-password\" required autofocus></label>"
           "<button type=\"submit\">Sign in</button></form></body></html>";
}

// The view refers to a constant that lives as long as the program. The text holds no figures and
// is the same for everybody, so it can be served before sign-in. Browsers may keep it for an hour,
// so for that long a changed page can still meet the previous script.
std::string_view DashboardPages::Script() {
    return ScriptText;
}

// Shared and cached like the script; the login page needs it too, so it must stay reachable
// without a session.
std::string_view DashboardPages::Style() {
    return StyleText;
}

}  // namespace tracker
