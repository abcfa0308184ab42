// The page's entry: the fonts and styles, the shell mounted on #app.
import "./fonts.css";
import "./app.css";
import { mount } from "svelte";
import App from "./App.svelte";

mount(App, { target: document.getElementById("app") as HTMLElement });
